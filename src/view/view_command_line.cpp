// The command-line controls: target choice, macro button and the preview of
// the selected row's command line.
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>

#include "base/thread.h"
#include "engine/targets.h"
#include "view/brimsel_view.h"
#include "view/control_ids.h"
#include "view/display_text.h"

namespace brimsel {

// Loads the chosen target's default template into the command-line edit. With no current item
// (index -1), the edit keeps its text.
void CBrimselView::ApplyTargetSelection() {
    const int index = targetCombo_->currentIndex();
    if (index < 0) return;
    // Choosing a target replaces whatever was typed, also while the edit is locked.
    commandLine_->setText(QString::fromStdWString(DefaultTemplateForTarget(index)));
}

// Shows the first selected row's command line: the job's own when it has one, else the template
// expanded now from the controls' values. Job fields are copied under the table's lock, and the
// lock is released before any expansion or widget call.
void CBrimselView::UpdateCommandPreview() {
    const int row = FirstSelectedRow();
    if (row < 0) {
        preview_->clear();
        return;
    }
    const JobSettings settings = ReadJobSettings();
    std::wstring commandLine, inputPath;
    bool haveJob = false;
    {
        nek_cppbase::CNekLockGuard lock(jobs_.tasksLock);
        // A row beyond the job table is treated like no selection.
        if (row < static_cast<int>(jobs_.tasks.size())) {
            const ConvertTask& job = jobs_.tasks[static_cast<size_t>(row)];
            commandLine = job.commandLine;
            inputPath = job.inputPath;
            haveJob = true;
        }
    }
    if (!haveJob) {
        preview_->clear();
        return;
    }
    if (commandLine.empty()) {
        commandLine = ExpandCommandTemplate(settings.commandTemplate, inputPath, settings.outputDir, settings.outputExt);
    }
    // An expansion that yields nothing is shown as an error text rather than as an empty preview.
    preview_->setText(commandLine.empty() ? QStringLiteral("命令行存在错误") : DisplayText(commandLine));
}

// Puts the macro token for a macro menu command on the clipboard. It returns false for any other
// command id or when there is no clipboard.
bool CBrimselView::CopyMacroToClipboard(int commandId) {
    const char* macro = nullptr;
    switch (commandId) {
        case cmd::kMacroInFileDir: macro = "<InFileDir>"; break;
        case cmd::kMacroInFilePre: macro = "<InFilePre>"; break;
        case cmd::kMacroInFileExt: macro = "<InFileExt>"; break;
        case cmd::kMacroOutDir: macro = "<OutDir>"; break;
        case cmd::kMacroOutFileExt: macro = "<OutFileExt>"; break;
        default: return false;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(QString::fromLatin1(macro));
    return true;
}

}  // namespace brimsel
