#include "help/help_frame.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>

#include "app/app_icons.h"
#include "help/help_page_view.h"

namespace brimsel {

void ExitWholeProgram() {
    // Windows that close on request are deleted later, so the calling window survives this.
    QApplication::closeAllWindows();
}

CMyHelpFrame::CMyHelpFrame(std::function<void()> exitProgram) : QMainWindow(nullptr), exitProgram_(std::move(exitProgram)) {
    setAttribute(Qt::WA_DeleteOnClose);
    // Only the main window decides when the program ends: closing it ends the program even
    // while help windows are open, and closing the last help window ends nothing.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Brimsel"));
    setWindowIcon(AppIcon());

    QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    exitAction_ = file->addAction(QStringLiteral("退出(&X)"));
    exitAction_->setObjectName(QStringLiteral("57665"));
    connect(exitAction_, &QAction::triggered, this, [this] {
        if (exitProgram_) exitProgram_();
    });

    page_ = new CDlgShowHtmlHelp(this);
    setCentralWidget(page_);

    // Help windows have no owner; the ones still open go with the program.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { delete this; });
}

CMyHelpFrame::~CMyHelpFrame() = default;

void CMyHelpFrame::ShowFramed(const QPoint& pos, const QSize& outer) {
    move(pos);
    resize(outer);
    show();
    pendingOuter_ = outer;
    FitOuterSize();
    // A window manager frames the window on its way to the screen: fit again once it shows.
    if (pendingOuter_.isValid() && windowHandle()) windowHandle()->installEventFilter(this);
}

void CMyHelpFrame::FitOuterSize() {
    const QSize frame = frameGeometry().size() - size();
    resize(pendingOuter_ - frame);
    // Once the frame is known the size is the user's to change.
    if (frame.width() > 0 || frame.height() > 0) pendingOuter_ = QSize();
}

bool CMyHelpFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        if (pendingOuter_.isValid()) FitOuterSize();
        // A window shown without any frame keeps the size it was given.
        pendingOuter_ = QSize();
    }
    return QMainWindow::eventFilter(watched, event);
}

CMyHelpFrame* OpenHelpWindow(std::function<void()> exitProgram) {
    auto* frame = new CMyHelpFrame(std::move(exitProgram));
    frame->ShowFramed(QPoint(300, 200), QSize(900, 600));
    return frame;
}

}  // namespace brimsel
