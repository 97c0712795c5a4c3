#include "help/help_frame.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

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

CMyHelpFrame* OpenHelpWindow(std::function<void()> exitProgram) {
    auto* frame = new CMyHelpFrame(std::move(exitProgram));
    // The position is the outer window's; the size is the window's own area (the frame that a
    // window manager adds is not known before the window is shown).
    frame->move(300, 200);
    frame->resize(900, 600);
    frame->show();
    return frame;
}

}  // namespace brimsel
