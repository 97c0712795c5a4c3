// Filling and emptying the file list: add files, one folder level, a folder
// tree, dropped files and folders, remove the selection, clear.
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <set>

#include "base/text.h"
#include "view/brimsel_view.h"
#include "view/file_list_model.h"
#include "engine/directory_listing.h"
#include "view/display_text.h"

namespace brimsel {

void CBrimselView::AddRows(const std::vector<std::wstring>& paths) {
    if (paths.empty()) return;
    std::wstring firstDir, dir, name;
    for (const auto& path : paths) {
        nek_cppbase::SplitDirAndName(path, dir, name);
        if (!dir.empty()) {
            firstDir = dir;
            break;
        }
    }
    // The job table first: a worker may claim the new jobs at once, but its
    // notifications are handled on this thread, after the rows exist.
    jobs_.AddJobs(paths);
    model_->AppendPaths(paths);
    if (outputDir_->text().isEmpty() && !firstDir.empty()) outputDir_->setText(QString::fromStdWString(firstDir));
}

void CBrimselView::AddFiles() {
    if (!dialogs.pickFiles) return;
    const QStringList picked = dialogs.pickFiles(this);
    std::vector<std::wstring> paths;
    paths.reserve(static_cast<size_t>(picked.size()));
    for (const QString& p : picked) paths.push_back(p.toStdWString());
    AddRows(paths);
}

void CBrimselView::AddDirectory(bool recursive) {
    if (!dialogs.pickFolder) return;
    const std::optional<QString> folder = dialogs.pickFolder(this, QString());
    if (!folder) return;
    std::set<std::wstring> found;
    std::vector<UnreadableFolder> unreadable;
    ListDirectory(folder->toStdWString(), recursive, found, &unreadable);
    AddRows(std::vector<std::wstring>(found.begin(), found.end()));
    ReportUnreadable(unreadable);
}

void CBrimselView::ReportUnreadable(const std::vector<UnreadableFolder>& unreadable) {
    // A tree listing that had to leave folders out says so instead of skipping them silently.
    if (unreadable.empty()) return;
    QString text = QStringLiteral("有%1个文件夹无法读取，其中的文件未添加：%2 (%3)")
                       .arg(unreadable.size())
                       .arg(DisplayText(unreadable.front().path), QString::fromStdString(unreadable.front().reason));
    emit statusHint(text);
}

void CBrimselView::AddDroppedPaths(const QStringList& dropped) {
    std::vector<std::wstring> paths;
    std::vector<UnreadableFolder> unreadable;
    for (const QString& p : dropped) {
        if (QFileInfo(p).isDir()) {
            // A dropped folder brings its whole tree, in the tree command's order.
            std::set<std::wstring> found;
            ListDirectory(QDir::cleanPath(p).toStdWString(), true, found, &unreadable);
            paths.insert(paths.end(), found.begin(), found.end());
        } else {
            paths.push_back(p.toStdWString());
        }
    }
    AddRows(paths);
    ReportUnreadable(unreadable);
}

void CBrimselView::RemoveSelected() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) return;
    const ListChanges changes = jobs_.RemoveRows(rows);
    model_->RemoveRowList(rows);
    ApplyChanges(changes);
}

void CBrimselView::ClearList() {
    const ListChanges changes = jobs_.Clear();
    model_->ClearRows();
    ApplyChanges(changes);
}

}  // namespace brimsel
