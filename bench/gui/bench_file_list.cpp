// Main-window benchmark: adding a 20,000-file tree and probing it.
//
//   brimsel_bench_gui [FILES] [PROBE_SECONDS] [helper|encoder]   (defaults 20000, 30, helper)
//
// Prints the time until the rows are shown and the window answers again, the memory the
// rows cost, the time until every duration is shown (or how many were within PROBE_SECONDS),
// and the UI thread's longest stall meanwhile. "helper": two probe threads with brimsel-probe
// and one conversion worker, as the program runs on a 2-core machine; "encoder": two workers
// that probe by running the encoder, as before the helper.
#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/main_frame.h"
#include "engine/app_settings.h"
#include "engine/directory_listing.h"
#include "support/test_support.h"
#include "view/brimsel_view.h"
#include "view/control_ids.h"
#include "view/file_list_model.h"
#include "view/file_list_view.h"

using namespace brimsel;
namespace fs = std::filesystem;

namespace {

long StatusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    }
    return -1;
}

double Ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// Times the view's handling of each worker notification (from the event's
// arrival to the end of the merge), to tell our own work apart from time the UI
// thread simply did not get the processor.
class NotifyTimer : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == CTaskNotifyEvent::kType) clock.start();
        return false;
    }
    void Merged() {
        if (!clock.isValid()) return;
        longest = std::max(longest, Ms(clock));
        ++count;
        clock.invalidate();
    }
    QElapsedTimer clock;
    double longest = 0;
    long count = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int probeSeconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const bool useHelper = argc <= 3 || std::string(argv[3]) != "encoder";

    // A tree of 100 folders; every file is a hard link of one short tone, so the
    // workers probe real media without the tree costing disk space.
    test::TempDir dir;
    const std::string tone = dir.file("tone.wav");
    if (!test::GenerateTone(tone, 1.0)) {
        std::fprintf(stderr, "cannot generate media with ffmpeg\n");
        return 1;
    }
    const std::string root = dir.file("tree");
    for (int i = 0; i < files; ++i) {
        const std::string folder = root + "/folder" + std::to_string(i % 100);
        if (i < 100) fs::create_directories(folder);
        fs::create_hard_link(tone, folder + "/clip" + std::to_string(i) + ".wav");
    }

    AppSettings settings;
    settings.encoderPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).toStdString();
    if (useHelper) {
        settings.threadCount = 1;
        settings.probeThreadCount = 2;
        settings.probeHelperPath = ResolveProbeHelperPath(ComputeAppSettings().exeDir);
        if (settings.probeHelperPath.empty()) {
            std::fprintf(stderr, "no brimsel-probe beside the benchmark\n");
            return 1;
        }
        std::printf("probing with %s, 2 probe threads\n", settings.probeHelperPath.c_str());
    } else {
        settings.threadCount = 2;
        std::printf("probing with the encoder, 2 workers\n");
    }
    CMainFrame frame(settings);
    frame.resize(1280, 800);
    frame.show();
    CBrimselView* view = frame.View();
    struct {
        QElapsedTimer gap;
        double worst = 0;
        long ticks = 0;
    } stall;
    QTimer tick;
    NotifyTimer notifyTimer;
    view->installEventFilter(&notifyTimer);
    QObject::connect(view, &CBrimselView::taskMerged, [&notifyTimer] { notifyTimer.Merged(); });
    view->dialogs.pickFolder = [&](QWidget*, const QString&) { return std::optional<QString>(QString::fromStdString(root)); };

    QTimer::singleShot(200, [&] {
        {
            QElapsedTimer l;
            l.start();
            std::set<std::wstring> found;
            ListDirectory(QString::fromStdString(root).toStdWString(), true, found);
            std::printf("listing the tree alone:        %.1f ms (%zu files)\n", Ms(l), found.size());
        }
        const long rssBefore = StatusKiB("VmRSS:");
        QElapsedTimer t;
        t.start();
        view->OnCommand(cmd::kAddDirTree);
        const double added = Ms(t);
        view->FileList()->viewport()->repaint();
        const double shown = Ms(t);
        QTimer::singleShot(0, [&, t, added, shown, rssBefore] {
            const double answered = Ms(t);
            const long rssAfter = StatusKiB("VmRSS:");
            std::printf("rows: %d\n", view->Model()->rowCount());
            std::printf("add tree (list + jobs + rows): %.1f ms\n", added);
            std::printf("rows painted:                  %.1f ms\n", shown);
            std::printf("event loop answers again:      %.1f ms\n", answered);
            std::printf("memory of the rows and jobs:   %.1f MiB (VmRSS %ld -> %ld KiB)\n",
                        (rssAfter - rssBefore) / 1024.0, rssBefore, rssAfter);

            // Lateness of a 10 ms timer while the probes pour in.
            tick.setTimerType(Qt::PreciseTimer);
            tick.setInterval(10);
            QObject::connect(&tick, &QTimer::timeout, [&stall] {
                stall.worst = std::max(stall.worst, Ms(stall.gap) - 10.0);
                ++stall.ticks;
                stall.gap.restart();
            });
            stall.gap.start();
            tick.start();
            // Every probe posts one notification: done when all have been merged, or at the limit.
            auto* done = new QTimer(&app);
            done->setInterval(50);
            QObject::connect(done, &QTimer::timeout, [&, t, done] {
                const bool all = notifyTimer.count >= files;
                if (!all && Ms(t) < probeSeconds * 1000.0) return;
                done->stop();
                const double allShown = Ms(t);
                tick.stop();
                int probed = 0;
                for (int r = 0; r < view->Model()->rowCount(); ++r) {
                    if (!view->Model()->Text(r, ColDuration).isEmpty()) ++probed;
                }
                if (all)
                    std::printf("every duration shown:          %.1f ms after the add (%d files probed)\n", allShown, probed);
                else
                    std::printf("probing for %d s: %d files probed\n", probeSeconds, probed);
                std::printf("longest UI stall meanwhile:    %.1f ms (%ld ticks of 10 ms)\n", stall.worst, stall.ticks);
                std::printf("longest notification handling:  %.2f ms (%ld notifications)\n", notifyTimer.longest,
                            notifyTimer.count);
                std::printf("peak memory (VmHWM):           %.1f MiB\n", StatusKiB("VmHWM:") / 1024.0);

                QElapsedTimer c;
                c.start();
                view->FileList()->selectAll();
                view->OnCommand(cmd::kRemoveSelected);
                std::printf("select all + remove:           %.1f ms\n", Ms(c));
                QElapsedTimer s;
                s.start();
                frame.close();
                std::printf("close (workers joined):        %.1f ms\n", Ms(s));
                app.quit();
            });
            done->start();
        });
    });
    return app.exec();
}
