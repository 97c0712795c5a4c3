#include "app/main_frame.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "app/app_icons.h"
#include "app/desktop_session.h"
#include "app/ribbon_bar.h"
#include "engine/worker.h"
#include "help/help_frame.h"
#include "rename/dlg_rename_file.h"
#include "view/brimsel_view.h"
#include "view/control_ids.h"

namespace brimsel {

namespace {

constexpr int kTipIntervalMs = 1000;
const char* const kIdleText = "就绪";

}  // namespace

CMainFrame::CMainFrame(const AppSettings& settings, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Brimsel（布瑞全能音视频格式批量转换工具）"));
    // The installed icon where there is one, so the window matches the launcher.
    setWindowIcon(QIcon::fromTheme(QString::fromLatin1(CDesktopSession::kDesktopId), AppIcon()));
    // Nothing of the window's state is stored between runs.
    setContextMenuPolicy(Qt::NoContextMenu);

    tips_ << QStringLiteral("音视频的转换通常耗时较长（与音视频的时长有关），本软件将同时使用%1个线程进行转换（CPU个数减1）。")
                 .arg(settings.threadCount)
          << QStringLiteral("用户可以修改命令行参数，比如比特率、每秒帧数等参数，以适应自己的对音视频质量和文件大小的要求。")
          << QStringLiteral("本软件为纯绿色软件，拷贝全部文件到任意目录下都可正常使用。")
          << QStringLiteral("在命令行的输入文件和输出文件前后加引号的原因是，目录或文件可能会包含空格。");

    ribbon_ = new CNekRibbonBar(this);
    setMenuWidget(ribbon_);

    view_ = new CBrimselView();
    // Like a form view, the form scrolls when the window is smaller than its controls.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(view_);
    setCentralWidget(scroll);

    pane_ = new QLabel(QString::fromUtf8(kIdleText), this);
    pane_->setObjectName(QStringLiteral("messagePane"));
    statusBar()->addWidget(pane_, 1);
    batchField_ = new QLabel(this);
    batchField_->setObjectName(QStringLiteral("batchProgress"));
    batchField_->hide();
    statusBar()->addPermanentWidget(batchField_);
    desktop_ = new CDesktopSession(this);

    connect(ribbon_, &CNekRibbonBar::commandTriggered, this, &CMainFrame::OnCommand);
    connect(view_, &CBrimselView::commandStatesChanged, this, &CMainFrame::UpdateCommandStates);
    connect(view_, &CBrimselView::statusHint, this, &CMainFrame::SetPaneText);

    tipTimer_ = new QTimer(this);
    tipTimer_->setInterval(kTipIntervalMs);
    connect(tipTimer_, &QTimer::timeout, this, &CMainFrame::OnTipTimer);
    tipTimer_->start();

    WorkerPoolConfig workers;
    workers.encoderPath = settings.encoderPath;
    workers.probeHelperPath = settings.probeHelperPath;
    workers.convertWorkers = settings.threadCount;
    workers.probeWorkers = settings.probeThreadCount;
    view_->InitialUpdate(workers);
    UpdateCommandStates();
    view_->setFocus();

    setMinimumSize(SmallestSize());
    resize(RestoredSize());
}

QSize CMainFrame::RestoredSize() const {
    const QSize form = view_->DesignedFormSize();
    QSize size(std::max(form.width(), ribbon_->sizeHint().width()),
               ribbon_->sizeHint().height() + form.height() + statusBar()->sizeHint().height());
    // Never larger than the screen: the form scrolls instead.
    if (const QScreen* s = screen()) size = size.boundedTo(s->availableGeometry().size());
    return size.expandedTo(SmallestSize());
}

QSize CMainFrame::SmallestSize() const {
    // The ribbon's buttons side by side at their natural width (texts whole), the form's
    // narrowest layout, and half the form's height (the form scrolls below that).
    const int width = std::max(ribbon_->sizeHint().width(), view_->minimumWidth());
    const int formHeight = view_->DesignedFormSize().height() / 2;
    return QSize(width, ribbon_->sizeHint().height() + formHeight + statusBar()->sizeHint().height());
}

void CMainFrame::SetDesktopSession(CDesktopSession* session) {
    delete desktop_;
    desktop_ = session;
    desktop_->setParent(this);
}

void CMainFrame::AddCommandLinePaths(const QStringList& paths) {
    QStringList absolute;
    for (const QString& path : paths) absolute << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    view_->AddDroppedPaths(absolute);
    UpdateCommandStates();
}

void CMainFrame::UpdateBatchStatus() {
    const BatchStep step = batch_.Observe(view_->Jobs(), BatchProgress::Clock::now());
    if (step.started) desktop_->BatchStarted();
    if (step.finished) {
        batchField_->clear();
        batchField_->hide();
        desktop_->BatchFinished(step.status.done, step.status.failed, step.status.total);
        return;
    }
    if (!step.status.active) return;
    batchField_->setText(QString::fromStdWString(FormatBatchStatus(step.status)));
    batchField_->show();
    desktop_->BatchProgress(step.status.fraction, step.status.total - step.status.done - step.status.failed);
}

CMainFrame::~CMainFrame() {
    if (view_) view_->StopWorkers();
}

QString CMainFrame::PaneText() const { return pane_->text(); }

void CMainFrame::SetPaneText(const QString& text) {
    statusBar()->clearMessage();
    pane_->setText(text);
}

void CMainFrame::OnTipTimer() {
    UpdateBatchStatus();
    ++tipTicks_;
    if (tipTicks_ % 15 == 10 && !tips_.isEmpty()) {
        pane_->setText(tips_[std::rand() % tips_.size()]);
        pane_->repaint();
    }
}

bool CMainFrame::event(QEvent* event) {
    // A command prompt shows while the pointer is on a button; leaving it brings
    // back the idle text, not the tip that was there before.
    if (event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(event)->tip().isEmpty()) {
        pane_->setText(QString::fromUtf8(kIdleText));
    }
    return QMainWindow::event(event);
}

void CMainFrame::OnCommand(int commandId) {
    if (view_->OnCommand(commandId)) {
        UpdateCommandStates();
        UpdateBatchStatus();
        return;
    }
    if (commandId == cmd::kAppExit) close();
    if (commandId == cmd::kHelp) OpenHelpWindow();
    if (commandId == cmd::kRename) OpenRenameDialog(this);
}

void CMainFrame::UpdateCommandStates() {
    ribbon_->SetCommandEnabled(cmd::kRemoveSelected, view_->IsCommandEnabled(cmd::kRemoveSelected));
    ribbon_->SetCommandEnabled(cmd::kClearList, view_->IsCommandEnabled(cmd::kClearList));
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Every worker stops (a converting one ends its encoder) and is joined before
    // the window goes; there is no confirmation.
    tipTimer_->stop();
    view_->StopWorkers();
    desktop_->ReleaseSleepLock();
    event->accept();
}

}  // namespace brimsel
