// Takes the README's pictures during a conversion: the main window, the batch field of its
// status bar (batch-progress.png beside MAIN.png), then the log window of the running row
// beside the list. The real windows, the real encoder, the media given on the command line.
//
//   brimsel_screenshot MAIN.png LOG.png OUTPUT_DIR TARGET_INDEX FILE...
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>

#include "app/main_frame.h"
#include "view/brimsel_view.h"
#include "view/control_ids.h"
#include "view/file_list_model.h"
#include "view/file_list_view.h"
#include "view/form_show_task_log.h"

using namespace brimsel;

namespace {

// Two minutes: after this the pictures are taken anyway and a warning is printed.
constexpr int kTimeoutMs = 120000;
// Time for the log window to collect live lines before its picture.
constexpr int kLogLinesMs = 3000;
// Also subtracted from the log window's height below, so the framed log picture is exactly 720
// pixels high.
constexpr int kTitleHeight = 30;
constexpr int kGap = 24;

// Truncates toward zero, so "37.9%" gives 37. Text without a trailing '%' gives -1, which keeps
// such rows out of the running and busiest choices.
int PercentOf(const QString& status) {
    if (!status.endsWith(QLatin1Char('%'))) return -1;
    return static_cast<int>(status.chopped(1).toDouble());
}

// The offscreen platform draws no window frames: give each window a plain title bar.
QImage WithTitleBar(QWidget& window) {
    const QPixmap body = window.grab();
    // Two extra pixels of width and one of height leave a one-pixel border left, right and below
    // the grabbed window.
    QImage framed(body.width() + 2, body.height() + kTitleHeight + 1, QImage::Format_ARGB32);
    framed.fill(QColor(60, 64, 72));
    QPainter p(&framed);
    p.drawPixmap(1, kTitleHeight, body);
    QFont font = window.font();
    font.setPointSizeF(font.pointSizeF() * 1.1);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(12, 0, framed.width() - 24, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
    return framed;
}

// The two windows side by side on a plain desktop.
bool SaveSideBySide(QWidget& left, QWidget& right, const QString& path) {
    const QImage a = WithTitleBar(left);
    const QImage b = WithTitleBar(right);
    // Gaps surround both images; a 1002-wide and an 822-wide image give a canvas 24+1002+24+822+24
    // = 1896 wide.
    QImage canvas(kGap + a.width() + kGap + b.width() + kGap, kGap + std::max(a.height(), b.height()) + kGap,
                  QImage::Format_RGB32);
    canvas.fill(QColor(214, 219, 226));
    QPainter p(&canvas);
    p.drawImage(kGap, kGap, a);
    p.drawImage(kGap + a.width() + kGap, kGap, b);
    p.end();
    return canvas.save(path);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // args[0] is the program, so at least one FILE is required.
    if (args.size() < 6) {
        std::fprintf(stderr, "usage: brimsel_screenshot MAIN.png LOG.png OUTPUT_DIR TARGET_INDEX FILE...\n");
        return 2;
    }
    const QString outPng = args[1];
    const QString logPng = args[2];
    const QString outputDir = args[3];
    // toInt yields 0 for non-numeric text, which selects the first target.
    const int target = args[4].toInt();
    std::vector<std::wstring> files;
    for (int i = 5; i < args.size(); ++i) files.push_back(args[i].toStdWString());

    AppSettings settings;
    settings.threadCount = 2;
    // Left empty when ffmpeg is not on PATH.
    settings.encoderPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).toStdString();
    CMainFrame frame(settings);
    frame.resize(1280, 800);
    frame.show();
    CBrimselView* view = frame.View();
    // Message boxes become no-ops so nothing modal stops the unattended run.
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
    // Runs every 200 ms: first it waits for probing to finish, then it waits for a picture-worthy
    // moment in the conversion.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CFileListModel* model = view->Model();
        const int rows = model->rowCount();
        if (stage == Stage::Probing) {
            for (int r = 0; r < rows; ++r) {
                // Conversion starts only once every row has a duration or a status, meaning its
                // probe succeeded or failed.
                if (model->Text(r, ColDuration).isEmpty() && model->Text(r, ColStatus).isEmpty()) return;
            }
            view->StartAll();
            stage = Stage::Converting;
            return;
        }
        int running = -1, done = 0, queued = 0;
        for (int r = 0; r < rows; ++r) {
            const QString s = model->Text(r, ColStatus);
            // The first row at 20 % or more counts as running, so the picture shows visible
            // progress.
            if (PercentOf(s) >= 20 && running < 0) running = r;
            if (s == QStringLiteral("成功完成")) ++done;
            if (s == QStringLiteral("排队中...")) ++queued;
        }
        const bool timedOut = clock.elapsed() > kTimeoutMs;
        const bool estimated = frame.BatchField()->text().contains(QStringLiteral("剩余约"));
        // The pictures need a running row, a finished row, a queued row and a time estimate in the
        // batch field; the timeout overrides all of them.
        if (!(running >= 0 && done > 0 && queued > 0 && estimated) && !timedOut) return;
        poll.stop();
        if (running >= 0) view->FileList()->selectRow(running);
        view->FileList()->setFocus();
        // The 300 ms delay lets the selection and focus take effect before the grab.
        QTimer::singleShot(300, [&] {
            if (!frame.grab().save(outPng)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(outPng));
                exitCode = 1;
            }
            // The window's foot: the command-line row and the status bar with the batch field.
            const QString fieldPng = QFileInfo(outPng).dir().filePath(QStringLiteral("batch-progress.png"));
            const QWidget* functionGroup = view->findChild<QWidget*>(ctl::kFunctionGroup);
            // The foot starts 4 pixels above the function group. Without that group it falls back
            // to 180 pixels above the status bar.
            const int footTop = functionGroup ? functionGroup->mapTo(&frame, QPoint(0, 0)).y() - 4
                                              : frame.height() - frame.statusBar()->height() - 180;
            if (!frame.grab(QRect(0, footTop, frame.width(), frame.height() - footTop))
                     .save(fieldPng)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(fieldPng));
                exitCode = 1;
            }
            if (timedOut) std::fprintf(stderr, "warning: the conversion never reached the wanted state\n");

            // The double click's work on a row that is still converting: its log, then live
            // lines for a while.
            CFileListModel* model = view->Model();
            // Picks the highest percentage below 100; finished rows and rows without a percentage
            // are skipped.
            int busiest = -1, best = -1;
            for (int r = 0; r < model->rowCount(); ++r) {
                const int percent = PercentOf(model->Text(r, ColStatus));
                if (percent < 100 && percent > best) {
                    best = percent;
                    busiest = r;
                }
            }
            if (busiest >= 0) view->FileList()->selectRow(busiest);
            // Shrunk so the main window and the 820-wide log window fit side by side.
            frame.resize(1000, 720);
            view->ShowLogOfSelectedRow();
            CFormShowTaskLog* log = view->LogWindow();
            log->resize(820, 720 - kTitleHeight - 1);
            // log is captured by value because it is a local inside this lambda. The other
            // captures are main's locals, which stay alive while app.exec runs.
            QTimer::singleShot(kLogLinesMs, [&, log] {
                if (!SaveSideBySide(frame, *log, logPng)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(logPng));
                    exitCode = 1;
                }
                frame.close();
                app.quit();
            });
        });
    });
    poll.start();
    app.exec();
    // 1 when any picture failed to save; a timeout alone only warns.
    return exitCode;
}
