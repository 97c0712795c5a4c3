#include "app/main_frame.h"

#include <QCloseEvent>
#include <QLabel>
#include <QScrollArea>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <cstdlib>

#include "app/app_icons.h"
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
    setWindowIcon(AppIcon());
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
    event->accept();
}

}  // namespace brimsel
