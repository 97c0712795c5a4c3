// The program's start-up (CBrimselApp, InitInstance) with one file from the command line,
// then the command line typed and "启动转换" clicked as a user would; it runs until it is
// killed. A test that must kill the main window outright needs the window in a process of
// its own.
//   main_window_child FILE TEMPLATE
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>

#include "app/brimsel_app.h"
#include "app/main_frame.h"
#include "app/ribbon_bar.h"
#include "view/brimsel_view.h"
#include "view/control_ids.h"
#include "view/file_list_model.h"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    brimsel::CBrimselApp app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fputs("usage: main_window_child FILE TEMPLATE\n", stderr);
        return 2;
    }
    if (!app.InitInstance()) return 1;
    brimsel::CMainFrame* frame = app.MainFrame();
    if (!QTest::qWaitForWindowExposed(frame)) return 1;
    brimsel::CBrimselView* view = frame->View();
    // A message box would wait for a click that never comes: say what it said and end.
    view->dialogs.showMessage = [](QWidget*, const QString& text) {
        std::fprintf(stderr, "message box: %s\n", text.toUtf8().constData());
        std::exit(3);
    };
    frame->AddCommandLinePaths({args[1]});
    // Starting while the file is probed only shows the waiting box.
    if (!QTest::qWaitFor([&] { return !view->Model()->Text(0, brimsel::ColDuration).isEmpty(); }, 20000)) {
        std::fputs("the file's duration never showed\n", stderr);
        return 4;
    }
    QLineEdit* commandLine = view->findChild<QLineEdit*>(brimsel::ctl::kCommandLine);
    commandLine->setFocus();
    commandLine->selectAll();
    QTest::keyClicks(commandLine, args[2]);
    QTest::mouseClick(frame->Ribbon()->Button(brimsel::cmd::kStartAll), Qt::LeftButton);
    std::fputs("started\n", stderr);
    // Should nobody kill it, it still ends (closing the window stops its encoder).
    QTimer::singleShot(60000, frame, [frame] { frame->close(); QCoreApplication::quit(); });
    return app.exec();
}
