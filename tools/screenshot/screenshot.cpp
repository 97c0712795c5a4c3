// Takes the picture of the main window during a conversion for the README:
// the real window, the real encoder, the media given on the command line.
//
//   brimsel_screenshot OUT.png OUTPUT_DIR TARGET_INDEX FILE...
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>

#include "app/main_frame.h"
#include "view/brimsel_view.h"
#include "view/control_ids.h"
#include "view/file_list_model.h"
#include "view/file_list_view.h"

using namespace brimsel;

namespace {

constexpr int kTimeoutMs = 120000;

int PercentOf(const QString& status) {
    if (!status.endsWith(QLatin1Char('%'))) return -1;
    return static_cast<int>(status.chopped(1).toDouble());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: brimsel_screenshot OUT.png OUTPUT_DIR TARGET_INDEX FILE...\n");
        return 2;
    }
    const QString outPng = args[1];
    const QString outputDir = args[2];
    const int target = args[3].toInt();
    std::vector<std::wstring> files;
    for (int i = 4; i < args.size(); ++i) files.push_back(args[i].toStdWString());

    AppSettings settings;
    settings.threadCount = 2;
    settings.encoderPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).toStdString();
    CMainFrame frame(settings);
    frame.resize(1280, 800);
    frame.show();
    CBrimselView* view = frame.View();
    view->dialogs.showMessage = [](QWidget*, const QString&) {};
    view->AddRows(files);
    view->findChild<QLineEdit*>(ctl::kOutputDir)->setText(outputDir);
    view->findChild<QComboBox*>(ctl::kTargetList)->setCurrentIndex(target);
    view->ApplyTargetSelection();

    enum class Stage { Probing, Converting } stage = Stage::Probing;
    QElapsedTimer clock;
    clock.start();
    int exitCode = 0;
    QTimer poll;
    poll.setInterval(200);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CFileListModel* model = view->Model();
        const int rows = model->rowCount();
        if (stage == Stage::Probing) {
            for (int r = 0; r < rows; ++r) {
                if (model->Text(r, ColDuration).isEmpty() && model->Text(r, ColStatus).isEmpty()) return;
            }
            view->StartAll();
            stage = Stage::Converting;
            return;
        }
        int running = -1, done = 0, queued = 0;
        for (int r = 0; r < rows; ++r) {
            const QString s = model->Text(r, ColStatus);
            if (PercentOf(s) >= 20 && running < 0) running = r;
            if (s == QStringLiteral("成功完成")) ++done;
            if (s == QStringLiteral("排队中...")) ++queued;
        }
        const bool timedOut = clock.elapsed() > kTimeoutMs;
        if (!(running >= 0 && done > 0 && queued > 0) && !timedOut) return;
        poll.stop();
        if (running >= 0) view->FileList()->selectRow(running);
        view->FileList()->setFocus();
        QTimer::singleShot(300, [&] {
            if (!frame.grab().save(outPng)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(outPng));
                exitCode = 1;
            }
            if (timedOut) std::fprintf(stderr, "warning: the conversion never reached the wanted state\n");
            frame.close();
            app.quit();
        });
    });
    poll.start();
    app.exec();
    return exitCode;
}
