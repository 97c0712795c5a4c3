// Commands on the selected rows: the row menu, the log window on a double click,
// and showing the input file or the output in the file manager.
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>

#include "base/text.h"
#include "engine/output_file.h"
#include "engine/targets.h"
#include "view/brimsel_view.h"
#include "view/control_ids.h"
#include "view/form_show_task_log.h"

namespace brimsel {

namespace {

struct RowMenuItem {
    int id;
    const char* text;
    const char* prompt;  // status bar prompt and tooltip
};

// nullptr text: a separator.
const RowMenuItem kRowMenu[] = {
    {cmd::kStartSelected, "启动转换选中行(&S)", "启动转换选中的行"},
    {cmd::kStopSelected, "停止转换选中行(&T)", "停止转换选中的行"},
    {0, nullptr, nullptr},
    {cmd::kRemoveSelectedRows, "删除选中行(&D)", "删除选中的行"},
    {0, nullptr, nullptr},
    {cmd::kOpenInputFolder, "打开输入文件目录", "打开输入文件目录"},
    {cmd::kOpenOutputFolder, "打开输出文件目录", "打开输出文件目录"},
};

}  // namespace

void CBrimselView::ShowRowMenu(const QPoint& globalPos) {
    const std::vector<int> rows = SelectedRows();
    // Decided before the menu opens: no lock is held while it is up.
    const RowCommandState state = jobs_.SelectedRowsCommandState(rows);
    const bool anySelected = !rows.empty();

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const RowMenuItem& item : kRowMenu) {
        if (!item.text) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        action->setObjectName(QString::number(item.id));
        action->setStatusTip(QString::fromUtf8(item.prompt));
        action->setToolTip(QString::fromUtf8(item.prompt));
        bool enabled = anySelected;
        if (item.id == cmd::kStartSelected) enabled = anySelected && state.canStart;
        if (item.id == cmd::kStopSelected) enabled = anySelected && state.canStop;
        action->setEnabled(enabled);
        const int id = item.id;
        // The menu has closed when its item triggers: the command acts on the selection of that moment.
        connect(action, &QAction::triggered, this, [this, id] {
            OnCommand(id);
            emit commandStatesChanged();
        });
    }
    menu->popup(globalPos);
}

void CBrimselView::ShowLogOfSelectedRow() {
    LogWindow()->ShowSelectedRow(jobs_, FirstSelectedRow());
}

void CBrimselView::OpenInputFolder() {
    const int row = FirstSelectedRow();
    if (row < 0) return;
    const ConvertTask job = jobs_.CopyOf(row);
    if (job.id == -1 || job.inputPath.empty() || !dialogs.selectInFileManager) return;
    dialogs.selectInFileManager(this, QString::fromStdWString(job.inputPath));
}

void CBrimselView::OpenOutputFolder() {
    if (!dialogs.selectInFileManager) return;
    // The file the selected row's job wrote, selected in its folder; before there is one,
    // the output directory as typed, selected in the folder that holds it.
    const int row = FirstSelectedRow();
    if (row >= 0) {
        const QString written = OutputFileOfRow(row);
        if (!written.isEmpty() && QFileInfo(written).isFile()) {
            dialogs.selectInFileManager(this, written);
            return;
        }
    }
    const QString dir = outputDir_->text();
    // An empty edit names nothing to show.
    if (!dir.isEmpty()) dialogs.selectInFileManager(this, dir);
}

QString CBrimselView::OutputFileOfRow(int row) {
    if (row < 0) return QString();
    const ConvertTask job = jobs_.CopyOf(row);
    if (job.id == -1) return QString();
    // A job that was started writes what its own copied values say; one that never was
    // would write what the controls say now.
    const JobSettings settings = job.convertRequested == 1
                                     ? JobSettings{job.commandTemplate, job.outputDir, job.outputExt}
                                     : ReadJobSettings();
    const std::string path =
        OutputFileOfJob(settings.commandTemplate, job.inputPath, settings.outputDir, settings.outputExt);
    // A command whose output is its own input writes nothing of its own to show.
    if (path.empty() || IsSameFile(path, nek_cppbase::WideToAnsi(job.inputPath))) return QString();
    return QString::fromStdWString(nek_cppbase::AnsiToWide(path));
}

}  // namespace brimsel
