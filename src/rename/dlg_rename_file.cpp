/*
 * A modal dialog that renames a list of files by two rules: the old-name matching rule and the
 * new-name rule. The tool bar and file picker fill a CRenameFileList model shown in the table.
 * PreviewNewNames computes the new names and remembers the rules, row ids and paths they came
 * from. ExecuteRename runs those remembered items only while that key still matches, and otherwise
 * previews again and asks first. Each execution that renamed something replaces the undo record,
 * which may also come from an earlier session, and undoRowIds_ maps its step rows back to list
 * rows.
 */
#include "rename/dlg_rename_file.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

#include "base/text.h"
#include "rename/dlg_rename_help.h"
#include "rename/dlg_rename_list.h"
#include "rename/rename_journal.h"
#include "rename/rename_recovery.h"

namespace brimsel {

namespace {

// Windows dialog units of a font: a quarter of its average letter width across and an eighth
// of its height down, so the layout grows with the font the way a dialog template does.
class DialogUnits {
public:
    // Average letter width comes from all 52 ASCII letters. If they measure 312 px, letters/26 is
    // 12, twice the average, and (12 + 1) / 2 rounds the average to 6.
    explicit DialogUnits(const QFont& font) {
        const QFontMetrics metrics(font);
        const int letters =
            metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        // The max keeps a unit from collapsing to zero for a font that measures nothing.
        baseX_ = std::max(1, (letters / 26 + 1) / 2);
        baseY_ = std::max(1, metrics.height());
    }
    // The +2 and +4 round to the nearest pixel. With baseX 6, X(689) is (4134 + 2) / 4 = 1034;
    // with baseY 16, Y(416) is (6656 + 4) / 8 = 832.
    int X(int units) const { return (units * baseX_ + 2) / 4; }
    int Y(int units) const { return (units * baseY_ + 4) / 8; }
    QRect Rect(int x, int y, int width, int height) const {
        return QRect(X(x), Y(y), X(width), Y(height));
    }

private:
    int baseX_ = 1;
    int baseY_ = 1;
};

// The three tool-bar pictures (16 x 15): a sheet with a plus, a sheet with a minus, a cross.
enum class ToolPicture { Add, Remove, Clear };

// The 0.5 offsets put one-pixel strokes on pixel centres, so the sheet's outline stays sharp under
// antialiasing.
QIcon ToolIcon(ToolPicture picture) {
    QPixmap pixmap(16, 15);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (picture != ToolPicture::Clear) {
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 0.5, 9, 12));
        p.setPen(QPen(picture == ToolPicture::Add ? QColor(30, 140, 40) : QColor(200, 60, 40), 2));
        // The minus is the shared stroke; Add crosses it with a vertical one to make a plus.
        p.drawLine(QPointF(8, 10.5), QPointF(15, 10.5));
        if (picture == ToolPicture::Add) p.drawLine(QPointF(11.5, 7), QPointF(11.5, 14));
    } else {
        p.setPen(QPen(QColor(200, 60, 40), 2.2));
        p.drawLine(QPointF(3, 2.5), QPointF(13, 12.5));
        p.drawLine(QPointF(13, 2.5), QPointF(3, 12.5));
    }
    return QIcon(pixmap);
}

// The default picker also lists hidden files. On cancel it returns an empty list, so AddFiles
// passes nothing to the model.
QStringList PickWithFileDialog(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(QStringLiteral("All Files(*.*) (*)"));
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString Wide(const std::wstring& text) { return QString::fromStdWString(text); }

// The file name of a path, split at '/' only: a backslash is part of a name here.
std::wstring NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return nek_cppbase::AnsiToWide(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

// An empty PickFiles is replaced by PickWithFileDialog, so the dialog always has a picker.
CDlgRenameFile::CDlgRenameFile(QWidget* parent, PickFiles pickFiles)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      pickFiles_(pickFiles ? std::move(pickFiles) : PickFiles(PickWithFileDialog)) {
    setWindowTitle(QStringLiteral("文件重命名"));
    setModal(true);
    CreateControls();
    // The last completed batch can be undone even after the program was restarted.
    undoFromEarlierSession_ = LoadLastRenameUndo(DefaultRenameStateDir(), undo_);
    UpdateUndoButton();
}

void CDlgRenameFile::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show of this instance schedules the recovery question; each dialog
    // OpenRenameDialog creates asks again.
    if (recoveryOffered_) return;
    recoveryOffered_ = true;
    // Asked once the dialog is on screen, so that the question has its window behind it.
    QTimer::singleShot(0, this, &CDlgRenameFile::OfferRecovery);
}

CDlgRenameFile::~CDlgRenameFile() = default;

void CDlgRenameFile::CreateControls() {
    const DialogUnits du(font());
    // The size is fixed in dialog units, so the whole layout scales with the font.
    setFixedSize(du.X(689), du.Y(416));

    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QString::fromLatin1(renamectl::kToolBar));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(16, 15));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    const struct {
        int command;
        ToolPicture picture;
        const char* text;
        void (CDlgRenameFile::*handler)();
    } tools[] = {
        {renamectl::kAddFiles, ToolPicture::Add, "添加文件...", &CDlgRenameFile::AddFiles},
        {renamectl::kRemoveFiles, ToolPicture::Remove, "移除文件...", &CDlgRenameFile::RemoveSelectedFiles},
        {renamectl::kClearFiles, ToolPicture::Clear, "清空文件", &CDlgRenameFile::ClearFiles},
    };
    // Each action's object name is its command number; ToolAction finds the action by that name.
    for (const auto& tool : tools) {
        const QString text = QString::fromUtf8(tool.text);
        QAction* action = toolBar_->addAction(ToolIcon(tool.picture), text);
        action->setObjectName(QString::number(tool.command));
        action->setIconText(text);  // keep the label as written, ellipsis included
        action->setToolTip(text);
        action->setStatusTip(text);
        connect(action, &QAction::triggered, this, tool.handler);
    }
    toolBar_->adjustSize();
    toolBar_->move(0, 0);

    // Created in the designed tab order; the undo button, ours, follows the preview button.
    closeButton_ = new QPushButton(QStringLiteral("关闭"), this);
    closeButton_->setObjectName(QString::fromLatin1(renamectl::kClose));
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);

    files_ = new CRenameFileList(this);
    list_ = new QTableView(this);
    list_->setObjectName(QString::fromLatin1(renamectl::kFileList));
    list_->setModel(files_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->setWordWrap(false);
    // With this off, Tab leaves the table for the next control instead of walking its cells.
    list_->setTabKeyNavigation(false);
    list_->verticalHeader()->hide();
    // Rows are the font's height plus 6 px of padding.
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
    list_->horizontalHeader()->setHighlightSections(false);
    for (int c = 0; c < CRenameFileList::kColumnCount; ++c) list_->setColumnWidth(c, CRenameFileList::ColumnWidth(c));

    executeButton_ = new QPushButton(QStringLiteral("执行文件重命名(&R)"), this);
    executeButton_->setObjectName(QString::fromLatin1(renamectl::kExecute));
    connect(executeButton_, &QPushButton::clicked, this, &CDlgRenameFile::ExecuteRename);

    auto* oldLabel = new QLabel(QStringLiteral("旧文件名匹配规则："), this);
    auto* newLabel = new QLabel(QStringLiteral("改名后的新文件名："), this);

    oldRule_ = new QLineEdit(InitialOldRule(), this);
    oldRule_->setObjectName(QString::fromLatin1(renamectl::kOldRule));
    newRule_ = new QLineEdit(InitialNewRule(), this);
    newRule_->setObjectName(QString::fromLatin1(renamectl::kNewRule));
    oldLabel->setBuddy(oldRule_);
    newLabel->setBuddy(newRule_);

    helpText_ = new QPlainTextEdit(this);
    helpText_->setObjectName(QString::fromLatin1(renamectl::kHelpText));
    helpText_->setReadOnly(true);
    helpText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Scroll bars appear when the text does not fit, which depends on the font; the keyboard
    // moves through the text too, as in any read-only field.
    helpText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    helpText_->setPlainText(RenameHelpText());

    previewButton_ = new QPushButton(QStringLiteral("预览新文件名(&R)"), this);
    previewButton_->setObjectName(QString::fromLatin1(renamectl::kPreview));
    // As the default button, preview takes Enter wherever the focus is not on another button.
    previewButton_->setDefault(true);
    connect(previewButton_, &QPushButton::clicked, this, &CDlgRenameFile::PreviewNewNames);

    undoButton_ = new QPushButton(QStringLiteral("撤销重命名"), this);
    undoButton_->setObjectName(QString::fromLatin1(renamectl::kUndo));
    // The button stays off until UpdateUndoButton finds undo steps.
    undoButton_->setEnabled(false);
    connect(undoButton_, &QPushButton::clicked, this, &CDlgRenameFile::UndoRename);

    // The list starts below the tool bar even where the labels make the bar taller than planned.
    const QRect listRect = du.Rect(7, 26, 501, 284);
    // Only the top edge moves, so the list gets shorter but keeps its bottom. With baseY 16 the
    // planned top is Y(26) = 52. A bar ending at 60 gives 62 - 52 = 10, so the top moves down 10
    // px; a bar ending at 40 gives a negative value, clamped to 0.
    list_->setGeometry(listRect.adjusted(0, std::max(0, toolBar_->geometry().bottom() + 2 - listRect.top()), 0, 0));
    oldLabel->setGeometry(du.Rect(7, 319, 118, 8));
    newLabel->setGeometry(du.Rect(7, 352, 125, 8));
    oldRule_->setGeometry(du.Rect(7, 331, 501, 14));
    newRule_->setGeometry(du.Rect(7, 364, 501, 14));
    helpText_->setGeometry(du.Rect(518, 7, 164, 402));
    // Four buttons share the width of the list, in the order a user works through them.
    previewButton_->setGeometry(du.Rect(7, 388, 94, 21));
    executeButton_->setGeometry(du.Rect(143, 388, 94, 21));
    undoButton_->setGeometry(du.Rect(278, 388, 94, 21));
    closeButton_->setGeometry(du.Rect(414, 388, 94, 21));

    // The list takes the focus first, so that Enter previews rather than closes.
    list_->setFocus();
}

// Returns null when no direct child of the tool bar has that number as its name.
QAction* CDlgRenameFile::ToolAction(int commandId) const {
    return toolBar_->findChild<QAction*>(QString::number(commandId), Qt::FindDirectChildrenOnly);
}

void CDlgRenameFile::AddFiles() {
    const QStringList picked = pickFiles_(this);
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(picked.size()));
    // Picked paths are stored as narrow strings through WideToAnsi, the form the model and
    // renaming code use.
    for (const QString& p : picked) paths.push_back(nek_cppbase::WideToAnsi(p.toStdWString()));
    files_->AppendPaths(paths);
}

void CDlgRenameFile::RemoveSelectedFiles() {
    std::vector<int> rows;
    // selectedRows lists only fully selected rows, in the order the selection model reports them.
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows.push_back(index.row());
    files_->RemoveRowList(std::move(rows));
}

void CDlgRenameFile::ClearFiles() { files_->ClearRows(); }

std::vector<RenameItem> CDlgRenameFile::ComputeItems() const {
    return ComputeRenameItems(files_->Paths(), oldRule_->text().toStdWString(), newRule_->text().toStdWString());
}

// Each row is keyed by its id as well as its path, so a list with the same paths under different
// row ids no longer counts as the previewed one.
CDlgRenameFile::PreviewedPlan CDlgRenameFile::CurrentPlanKey() const {
    PreviewedPlan key;
    key.oldRule = oldRule_->text();
    key.newRule = newRule_->text();
    key.rows.reserve(static_cast<size_t>(files_->Count()));
    for (int row = 0; row < files_->Count(); ++row) key.rows.emplace_back(files_->Row(row).id, files_->Row(row).path);
    return key;
}

bool CDlgRenameFile::PreviewIsCurrent() const {
    if (!previewed_) return false;
    const PreviewedPlan now = CurrentPlanKey();
    return now.oldRule == preview_.oldRule && now.newRule == preview_.newRule && now.rows == preview_.rows;
}

void CDlgRenameFile::PreviewNewNames() {
    // The key is taken before the items are computed. Both read the same rules and rows, so the
    // stored items are exactly those the user sees.
    preview_ = CurrentPlanKey();
    preview_.items = ComputeItems();
    previewed_ = true;
    const std::vector<RenameItem>& items = preview_.items;
    const std::vector<RenameRowResult> plan = PlanRenames(items);
    std::vector<RenameRowUpdate> updates;
    // items, plan and the model's rows are indexed alike, since ComputeRenameItems works from
    // files_->Paths() in row order.
    for (size_t i = 0; i < items.size(); ++i)
        updates.push_back({static_cast<int>(i), items[i].path, Wide(items[i].newName), Wide(plan[i].status)});
    files_->Apply(updates);
}

bool CDlgRenameFile::ConfirmPreviewedRename(size_t readyCount) {
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    QStringLiteral("规则或文件列表在上次预览后有改动，已按当前规则重新预览：%1 个文件将被重命名。\n"
                                   "请核对列表中的新文件名，确认后再执行。")
                        .arg(readyCount),
                    QMessageBox::NoButton, this);
    QPushButton* go = box.addButton(QStringLiteral("执行重命名"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(go);
    box.exec();
    // Only the execute button confirms; cancel, Esc or closing the box returns false.
    return box.clickedButton() == go;
}

void CDlgRenameFile::ExecuteRename() {
    if (files_->Count() == 0) return;
    if (!PreviewIsCurrent()) {
        PreviewNewNames();
        size_t ready = 0;
        // Counts the rows that the fresh preview marked with kRenameStatusReady.
        for (int row = 0; row < files_->Count(); ++row)
            ready += files_->Row(row).status == QString::fromStdWString(kRenameStatusReady) ? 1 : 0;
        // With nothing to rename the fresh preview says why; there is nothing to ask.
        if (ready == 0 || !ConfirmPreviewedRename(ready)) return;
    }
    // The run uses the previewed items, not a recomputation, so what executes is what the list
    // showed.
    const std::vector<RenameItem> items = preview_.items;
    previewed_ = false;  // the rows move on to their new names: the next execution previews again
    RenameExecution run = ExecuteRenames(items);
    std::vector<RenameRowUpdate> updates;
    for (size_t i = 0; i < items.size(); ++i)
        updates.push_back({static_cast<int>(i), run.rows[i].path, Wide(items[i].newName), Wide(run.rows[i].status)});
    // An execution that renamed nothing leaves the previous one undoable.
    if (!run.undo.steps.empty()) {
        undo_ = std::move(run.undo);
        undoFromEarlierSession_ = false;
        undoRowIds_.clear();
        // undoRowIds_ snapshots the row ids at execution time; a step's row field indexes this
        // snapshot.
        for (int row = 0; row < files_->Count(); ++row) undoRowIds_.push_back(files_->Row(row).id);
    }
    files_->Apply(updates);
    UpdateUndoButton();
}

// Returns the index of the first appended row: with 5 rows, appending 3 returns 5 and the new rows
// are 5 to 7.
int CDlgRenameFile::AppendResultRows(const std::vector<std::string>& paths) {
    const int first = files_->Count();
    files_->AppendPaths(paths);
    return first;
}

void CDlgRenameFile::UndoRename() {
    if (undo_.steps.empty()) return;
    const RenameExecution run = UndoRenames(undo_);
    // left holds the steps still to undo; it replaces undo_ below, so the button stays on while
    // any remain.
    RenameUndoRecord left = UndoLeftOver(undo_, run);
    std::vector<RenameRowUpdate> updates;
    if (undoFromEarlierSession_) {
        // A batch of an earlier session has no rows here: its files join the list to show the
        // outcome, and a step that failed is tried again on its new row.
        std::vector<std::string> paths;
        for (const RenameRowResult& result : run.rows) paths.push_back(result.path);
        const int first = AppendResultRows(paths);
        undoRowIds_.clear();
        for (size_t k = 0; k < undo_.steps.size(); ++k) {
            const int row = first + static_cast<int>(k);
            // The new-name column shows the name each file had after the batch.
            updates.push_back({row, run.rows[k].path, Wide(NameOf(undo_.steps[k].renamedPath)), Wide(run.rows[k].status)});
            if (run.rows[k].state == RenameState::Renamed) continue;
            // A step that was not restored gets the next index into undoRowIds_, which now holds
            // the id of its new row. For example, with first = 5 and three steps where step 1
            // fails, left.steps[0].row becomes 0 and undoRowIds_ holds row 6's id. This pairing
            // needs left to hold the unrestored steps in run order.
            left.steps[undoRowIds_.size()].row = undoRowIds_.size();
            undoRowIds_.push_back(files_->Row(row).id);
        }
        undoFromEarlierSession_ = false;
    } else {
        for (size_t k = 0; k < undo_.steps.size(); ++k) {
            const RenameUndoStep& step = undo_.steps[k];
            // Files whose rows were removed since are restored all the same; only the list skips them.
            const int row = step.row < undoRowIds_.size() ? files_->RowOfId(undoRowIds_[step.row]) : -1;
            // The row keeps the new name it showed; only its path and status change.
            if (row >= 0) updates.push_back({row, run.rows[k].path, files_->Row(row).newName, Wide(run.rows[k].status)});
        }
    }
    undo_ = std::move(left);
    files_->Apply(updates);
    UpdateUndoButton();
}

void CDlgRenameFile::OfferRecovery() {
    std::vector<UnfinishedRenameBatch> batches = FindUnfinishedRenameBatches();
    if (batches.empty()) return;
    size_t fileCount = 0;
    QStringList pids;
    for (const UnfinishedRenameBatch& batch : batches) {
        // The counts and process ids cover every unfinished batch, so one question handles them
        // all.
        fileCount += batch.contents.entries.size();
        pids << QString::number(batch.contents.pid);
    }
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    QStringLiteral("发现未完成的批量重命名（进程 %1 已结束），涉及 %2 个文件，"
                                   "其中一些可能还在临时文件名下。\n"
                                   "可以把所有文件恢复为原文件名，或者完成这次重命名。已被占用的文件名不会被覆盖。")
                        .arg(pids.join(QStringLiteral("、")))
                        .arg(fileCount),
                    QMessageBox::NoButton, this);
    QPushButton* restore = box.addButton(QStringLiteral("恢复原文件名"), QMessageBox::AcceptRole);
    QPushButton* finish = box.addButton(QStringLiteral("完成重命名"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("稍后处理"), QMessageBox::RejectRole);
    box.setDefaultButton(restore);
    box.exec();
    // Choosing "稍后处理" or closing the box leaves every batch as found; the next dialog offers them
    // again.
    if (box.clickedButton() != restore && box.clickedButton() != finish) return;
    const RecoverMode mode = box.clickedButton() == restore ? RecoverMode::Restore : RecoverMode::Finish;

    // Every file of the batch joins the list with what became of it.
    std::vector<std::string> paths;
    std::vector<RenameRowUpdate> updates;
    for (UnfinishedRenameBatch& batch : batches) {
        for (const RecoveredFile& file : RecoverRenameBatch(batch, mode)) {
            // Row 0 is a placeholder; the real rows are known only once the paths are appended
            // below.
            updates.push_back({0, file.path, Wide(NameOf(file.newPath)), Wide(file.status)});
            paths.push_back(file.path);
        }
    }
    const int first = AppendResultRows(paths);
    // Recovered files fill consecutive rows from first, in the order RecoverRenameBatch reported
    // them.
    for (size_t n = 0; n < updates.size(); ++n) updates[n].row = first + static_cast<int>(n);
    files_->Apply(updates);
}

// Enabled exactly while undo_ holds at least one step.
void CDlgRenameFile::UpdateUndoButton() { undoButton_->setEnabled(!undo_.steps.empty()); }

void OpenRenameDialog(QWidget* parent) {
    // The dialog lives on the stack and is destroyed once exec returns.
    CDlgRenameFile dialog(parent);
    dialog.exec();
}

}  // namespace brimsel
