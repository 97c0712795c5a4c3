// Starting and stopping conversions: the view reads its controls, the job
// table decides, the view shows what changed.
#include <QComboBox>
#include <QLineEdit>

#include "engine/targets.h"
#include "view/brimsel_view.h"

namespace brimsel {

// Snapshot of the controls a job needs. outputExt stays at its default when no target is selected,
// and it is derived from the target's display text, not its index.
JobSettings CBrimselView::ReadJobSettings() const {
    JobSettings s;
    s.commandTemplate = commandLine_->text().toStdWString();
    s.outputDir = outputDir_->text().toStdWString();
    if (targetCombo_->currentIndex() >= 0) s.outputExt = OutputExtensionOfTarget(targetCombo_->currentText().toStdWString());
    return s;
}

void CBrimselView::StartAll() {
    const ListChanges changes = jobs_.StartAll(ReadJobSettings());
    ApplyChanges(changes);
    // The waiting message comes after the changes are shown, and only when the table asks for it
    // and a message function is set.
    if (changes.showWaitingMessage && dialogs.showMessage) {
        dialogs.showMessage(this, QString::fromWCharArray(kWaitingMessage));
    }
}

void CBrimselView::StartSelected() {
    const std::vector<int> rows = SelectedRows();
    // With no selection, the job table is not asked at all.
    if (rows.empty()) return;
    ApplyChanges(jobs_.StartSelected(rows, ReadJobSettings()));
}

void CBrimselView::StopAll() { ApplyChanges(jobs_.StopAll()); }

void CBrimselView::StopSelected() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) return;
    ApplyChanges(jobs_.StopSelected(rows));
}

}  // namespace brimsel
