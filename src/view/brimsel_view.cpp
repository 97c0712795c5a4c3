/*
 * Runs the main form: it builds the controls, wires the file list, its model, the splitter and the
 * command-line fields to handlers, and dispatches command ids. Worker threads never touch widgets.
 * PostTaskNotify wraps each task copy in an event, and event() unwraps it on the UI thread.
 * OnTaskNotify then merges it into jobs_, queues the changed cells in the model for the next
 * frame, sets the locked state of the editable fields and passes the merge on to the log window.
 * InitialUpdate has to follow construction, since it fills the target list and starts the workers
 * that the destructor stops.
 */
#include "view/brimsel_view.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "engine/targets.h"
#include "engine/worker.h"
#include "view/control_ids.h"
#include "view/file_list_model.h"
#include "view/file_list_view.h"
#include "view/form_show_task_log.h"
#include "view/horiz_splitter.h"

namespace brimsel {

// CreateControls comes first because every connect below dereferences the widgets and the model it
// makes.
CBrimselView::CBrimselView(QWidget* parent) : QWidget(parent), dialogs(ViewDialogs::Standard()) {
    CreateControls();

    connect(fileList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CBrimselView::OnSelectionChanged);
    // Adding or removing rows can flip the clear command, whose enabling hangs on rowCount.
    connect(model_, &QAbstractItemModel::rowsInserted, this, &CBrimselView::commandStatesChanged);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &CBrimselView::commandStatesChanged);
    connect(model_, &QAbstractItemModel::modelReset, this, &CBrimselView::commandStatesChanged);
    // A reset can empty the selection without selectionChanged being sent, so the preview and the
    // log window are brought up to date here as well.
    connect(model_, &QAbstractItemModel::modelReset, this, &CBrimselView::OnSelectionChanged);
    connect(fileList_, &CFileListView::pathsDropped, this, &CBrimselView::AddDroppedPaths);
    connect(fileList_, &CFileListView::rowMenuRequested, this, &CBrimselView::ShowRowMenu);
    connect(fileList_, &CFileListView::listDoubleClicked, this, &CBrimselView::ShowLogOfSelectedRow);
    // The key does what the ribbon's "移除选中" does, under the same enabling rule.
    connect(fileList_, &CFileListView::deleteKeyPressed, this, [this] {
        if (IsCommandEnabled(cmd::kRemoveSelected)) OnCommand(cmd::kRemoveSelected);
    });
    connect(splitter_, &CMyDlgHorizSplitter::moved, this, &CBrimselView::OnSplitterMoved);
    // Only the list has a menu; a right click on the form's background shows none.
    setContextMenuPolicy(Qt::PreventContextMenu);

    // activated fires only on a user's choice, not on setCurrentIndex, which is why InitialUpdate
    // applies target 0 by hand.
    connect(targetCombo_, qOverload<int>(&QComboBox::activated), this, [this](int) { ApplyTargetSelection(); });
    connect(commandLine_, &QLineEdit::textChanged, this, &CBrimselView::UpdateCommandPreview);
    connect(outputDir_, &QLineEdit::textChanged, this, &CBrimselView::UpdateCommandPreview);
    connect(browse_, &QPushButton::clicked, this, &CBrimselView::BrowseOutputDir);
    commandLine_->installEventFilter(this);

    macroMenu_ = new QMenu(this);
    const struct {
        int id;
        const char* text;
    } macros[] = {
        {cmd::kMacroInFileDir, "<InFileDir>：输入文件所在目录"},
        {cmd::kMacroInFilePre, "<InFilePre>：输入文件名（不含后缀）"},
        {cmd::kMacroInFileExt, "<InFileExt>：输入文件后缀名"},
        {cmd::kMacroOutDir, "<OutDir>：输出文件目录"},
        {cmd::kMacroOutFileExt, "<OutFileExt>：输出文件后缀名"},
    };
    for (const auto& m : macros) {
        // The separator parts the three input-file macros from the two output macros.
        if (m.id == cmd::kMacroOutDir) macroMenu_->addSeparator();
        QAction* action = macroMenu_->addAction(QString::fromUtf8(m.text));
        action->setObjectName(QString::number(m.id));
        action->setStatusTip(QStringLiteral("点击后拷贝到剪切板"));
        // The id is copied so each action's lambda keeps its own value.
        const int id = m.id;
        connect(action, &QAction::triggered, this, [this, id] { CopyMacroToClipboard(id); });
    }
    macroButton_->setMenu(macroMenu_);
}

CBrimselView::~CBrimselView() {
    // Workers post to this object: they must be gone before it is.
    StopWorkers();
}

void CBrimselView::InitialUpdate(const WorkerPoolConfig& workers) {
    const auto& labels = TargetLabels();
    for (int i = 0; i < static_cast<int>(labels.size()); ++i) {
        // Items go in label order, so a combo index is also an index into TargetLabels.
        targetCombo_->insertItem(i, QString::fromStdWString(labels[static_cast<size_t>(i)]));
    }
    targetCombo_->setCurrentIndex(0);
    FitTargetListToItems();
    ApplyTargetSelection();
    // The lower area keeps its own height from the top and from the bottom of the view.
    splitter_->SetLimits(lowerAreaHeight_, lowerAreaHeight_);
    // A second call keeps the running pool instead of starting another on the same jobs_.
    if (!workers_) {
        workers_ = std::make_unique<WorkerPool>(jobs_, *this, workers);
        // A non-empty start error is reported with the pool's size and the error text.
        if (!workers_->startError().empty()) {
            emit statusHint(QStringLiteral("只启动了%1个转换线程：%2")
                                .arg(workers_->size())
                                .arg(QString::fromStdString(workers_->startError())));
        }
    }
    LayoutHorizontally(width());
}

CFormShowTaskLog* CBrimselView::LogWindow() {
    if (!logWindow_) {
        // A window of its own, hidden until a double click; it goes with the view.
        logWindow_ = new CFormShowTaskLog(this);
        logWindow_->SetJobs(&jobs_);
        // These connections are made only inside the creation branch, so no signal reaches the
        // window twice.
        connect(this, &CBrimselView::selectionRowChanged, logWindow_,
                [this](int row) { logWindow_->FollowSelectedRow(jobs_, row); });
        connect(this, &CBrimselView::taskMerged, logWindow_, &CFormShowTaskLog::OnTaskMerged);
    }
    return logWindow_;
}

void CBrimselView::StopWorkers() {
    if (!workers_) return;
    // Shutdown runs before the pool is destroyed; the early return above makes a second call do
    // nothing.
    workers_->Shutdown();
    workers_.reset();
}

bool CBrimselView::OnCommand(int id) {
    switch (id) {
        case cmd::kAddFiles: AddFiles(); return true;
        case cmd::kAddDirOne: AddDirectory(false); return true;
        case cmd::kAddDirTree: AddDirectory(true); return true;
        case cmd::kRemoveSelected:
        case cmd::kRemoveSelectedRows: RemoveSelected(); return true;
        case cmd::kClearList: ClearList(); return true;
        case cmd::kStartAll: StartAll(); return true;
        case cmd::kStopAll: StopAll(); return true;
        case cmd::kStartSelected: StartSelected(); return true;
        case cmd::kStopSelected: StopSelected(); return true;
        case cmd::kOpenInputFolder: OpenInputFolder(); return true;
        case cmd::kOpenOutputFolder: OpenOutputFolder(); return true;
        // Ids this view does not handle, such as kRename or kHelp, return false.
        default: return false;
    }
}

bool CBrimselView::IsCommandEnabled(int id) const {
    switch (id) {
        // Only these two commands are gated; every other id counts as enabled.
        case cmd::kRemoveSelected: return fileList_->selectionModel()->hasSelection();
        case cmd::kClearList: return model_->rowCount() > 0;
        default: return true;
    }
}

void CBrimselView::PostTaskNotify(std::unique_ptr<ConvertTask> task) {
    // Runs on a worker thread: postEvent queues the heap-allocated event for the view's thread,
    // and Qt deletes it after delivery, taking the task with it.
    QCoreApplication::postEvent(this, new CTaskNotifyEvent(std::move(task)));
}

bool CBrimselView::event(QEvent* event) {
    if (event->type() == CTaskNotifyEvent::kType) {
        auto* notify = static_cast<CTaskNotifyEvent*>(event);
        if (notify->task) OnTaskNotify(*notify->task);
        return true;
    }
    return QWidget::event(event);
}

void CBrimselView::OnTaskNotify(const ConvertTask& posted) {
    const MergeResult result = jobs_.MergeNotification(posted);
    // Cells are queued, not announced, so many notifications in one frame cost one repaint.
    model_->ApplyCellsLater(result.changes.cells);
    SetControlsLocked(result.changes.controlsLocked);
    if (!result.rows.empty()) {
        // The preview of the selected row shows the command line its job last ran.
        const int selected = FirstSelectedRow();
        // The preview is rebuilt only when the first selected row is among the merged rows.
        if (selected >= 0 && std::any_of(result.rows.begin(), result.rows.end(),
                                         [selected](const MergedRow& r) { return r.row == selected; })) {
            UpdateCommandPreview();
        }
    }
    // Emitted after the merge so the log window reads the table in its merged state.
    emit taskMerged(posted, result);
}

void CBrimselView::ApplyChanges(const ListChanges& changes) {
    // Unlike OnTaskNotify, these cells are announced at once through ApplyCells.
    model_->ApplyCells(changes.cells);
    SetControlsLocked(changes.controlsLocked);
}

namespace {

// A read-only field sits on the window's colour instead of the editable white, the way the
// desktop marks fields that take no typing; its text keeps its colour, stays readable and
// can still be selected and copied.
void SetReadOnlyLook(QLineEdit* edit, bool readOnly) {
    edit->setReadOnly(readOnly);
    if (readOnly) {
        QPalette palette = edit->palette();
        // All three groups are set, so the field keeps the window colour after losing focus or
        // being disabled.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Window));
        }
        edit->setPalette(palette);
    } else {
        edit->setPalette(QPalette());  // back to the inherited colours
    }
}

}  // namespace

void CBrimselView::SetControlsLocked(bool locked) {
    // OnTaskNotify calls this on every merge; the early return keeps an unchanged state from
    // resetting palettes each time.
    if (locked == controlsLocked_) return;
    controlsLocked_ = locked;
    SetReadOnlyLook(commandLine_, locked);
    SetReadOnlyLook(outputDir_, locked);
    browse_->setEnabled(!locked);
}

std::vector<int> CBrimselView::SelectedRows() const {
    std::vector<int> rows;
    // Ranges can cover the same row more than once; sorting and unique leave each row once, so
    // ranges 2–3 and 3–5 give 2, 3, 4, 5.
    for (const QItemSelectionRange& range : fileList_->selectionModel()->selection()) {
        for (int r = range.top(); r <= range.bottom(); ++r) rows.push_back(r);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int CBrimselView::FirstSelectedRow() const {
    int first = -1;
    // Takes the smallest top over all ranges, because ranges come in selection order rather than
    // row order; -1 remains when nothing is selected.
    for (const QItemSelectionRange& range : fileList_->selectionModel()->selection()) {
        if (first < 0 || range.top() < first) first = range.top();
    }
    return first;
}

void CBrimselView::OnSelectionChanged() {
    // Selecting a row only refreshes the preview; the command line the user typed stays.
    UpdateCommandPreview();
    emit selectionRowChanged(FirstSelectedRow());
    emit commandStatesChanged();
}

void CBrimselView::BrowseOutputDir() {
    // Without a picker installed the button does nothing; a result with no value leaves the field
    // as it is.
    if (!dialogs.pickFolder) return;
    const std::optional<QString> folder = dialogs.pickFolder(this, outputDir_->text());
    if (folder) outputDir_->setText(*folder);
}

bool CBrimselView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == commandLine_ && event->type() == QEvent::FocusIn) {
        emit statusHint(QStringLiteral(
            "用户可以修改命令行参数，比如比特率、每秒帧数等参数，以适应自己的对音视频质量和文件大小的要求"));
    }
    // The event is not consumed, so the line edit still takes focus.
    return QWidget::eventFilter(watched, event);
}

}  // namespace brimsel
