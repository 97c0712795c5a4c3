// Main-window benchmark: adding a big tree, probing it with two workers, converting
// the probed files while the others are still probed, and the idle program afterwards.
//
//   brimsel_bench_gui [FILES] [PROBE_SECONDS] [CONVERT_SECONDS] [IDLE_SECONDS]
//                     (defaults 20000 30 30 10)
//
// Prints the time until the rows are shown and the window answers again, the memory the
// rows cost, the UI thread's longest stall (and how much of it the thread spent running)
// while the workers probe and while they convert, and the CPU time of the whole program
// while it sits idle with every row finished. The probe phase ends early once every
// duration is shown, and says when that was.
// BRIMSEL_BENCH_PROBE=helper (the default) probes on two threads of their own with
// brimsel-probe beside one conversion worker, as the program runs on a 2-core machine;
// BRIMSEL_BENCH_PROBE=encoder has two workers that probe by running the encoder.
#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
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

double CpuMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Sets every row to a finished conversion, in place. A build from before the rows became
// read-only for everyone but the table lets the same driver measure it.
template <typename Table>
int FinishAllRows(Table& jobs) {
    auto finish = [](ConvertTask& t) {
        t.convertRequested = 1;
        t.probeState = Probed;
        t.convertState = Succeeded;
        t.progressText = L"100%";
    };
    int changed = 0;
    const int rows = static_cast<int>(jobs.RowCount());
    for (int r = 0; r < rows; ++r) {
        const ConvertTask row = jobs.CopyOf(r);
        if (row.convertState == Succeeded && row.convertRequested == 1 && row.probeState == Probed) continue;
        if (row.probeState == Probing || (row.convertRequested == 1 && row.convertState == Running)) continue;
        ++changed;
        if constexpr (requires { jobs.EditRow(r, finish); }) {
            jobs.EditRow(r, finish);
        } else {
            nek_cppbase::CNekLockGuard guard(jobs.tasksLock);
            finish(jobs.tasks[static_cast<size_t>(r)]);
        }
    }
    return changed;
}

// The application, timing every event it delivers on the UI thread by that thread's CPU time,
// so that the longest piece of our own work in a phase can be named: its event type and the
// class of the object that received it.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        const int type = event->type();  // the event may be gone once delivered
        const char* name = receiver->metaObject()->className();
        if (depth_ > 0) {
            // Inside a longer event: the widgets it paints, each with its own CPU time.
            if (type != QEvent::Paint) return QApplication::notify(receiver, event);
            const double cpu0 = CpuMs(CLOCK_THREAD_CPUTIME_ID);
            const bool result = QApplication::notify(receiver, event);
            painted_ += std::string(" ") + name + QString::asprintf("=%.1f", CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu0).toStdString();
            return result;
        }
        ++depth_;
        painted_.clear();
        const long generation = generation_;
        const double cpu0 = CpuMs(CLOCK_THREAD_CPUTIME_ID);
        const bool result = QApplication::notify(receiver, event);
        const double cpu = CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        --depth_;
        // An event during which the bench itself started a new phase is not measured.
        if (generation == generation_ && cpu > longestCpu) {
            longestCpu = cpu;
            longestWhat = "event type " + std::to_string(type) + " to a " + name + (painted_.empty() ? "" : ", painting" + painted_);
        }
        return result;
    }
    void ResetLongest() {
        ++generation_;
        longestCpu = 0;
        longestWhat.clear();
    }
    double longestCpu = 0;
    std::string longestWhat;

private:
    int depth_ = 0;
    long generation_ = 0;
    std::string painted_;
};

// Lateness of a precise 10 ms timer on the UI thread, with the thread's own CPU time
// during the worst gap: a stall in which the thread hardly ran was the scheduler's.
class StallMeter {
public:
    void Start() {
        worst_ = 0;
        worstCpu_ = 0;
        ticks_ = 0;
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::disconnect(&timer_, nullptr, nullptr, nullptr);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double late = Ms(gap_) - 10.0;
            const double cpu = CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuAtLastTick_;
            if (late > worst_) {
                worst_ = late;
                worstCpu_ = cpu;
            }
            ++ticks_;
            gap_.restart();
            cpuAtLastTick_ = CpuMs(CLOCK_THREAD_CPUTIME_ID);
        });
        gap_.start();
        cpuAtLastTick_ = CpuMs(CLOCK_THREAD_CPUTIME_ID);
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    double worst() const { return worst_; }
    double worstCpu() const { return worstCpu_; }
    long ticks() const { return ticks_; }

private:
    QTimer timer_;
    QElapsedTimer gap_;
    double cpuAtLastTick_ = 0;
    double worst_ = 0;
    double worstCpu_ = 0;
    long ticks_ = 0;
};

int CountCells(CFileListModel* model, int column, const QString& text) {
    int n = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QString cell = model->Text(r, column);
        n += text.isEmpty() ? !cell.isEmpty() : cell == text;
    }
    return n;
}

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
    TimedApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int probeSeconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const int convertSeconds = argc > 3 ? std::atoi(argv[3]) : 30;
    const int idleSeconds = argc > 4 ? std::atoi(argv[4]) : 10;

    // A tree of 100 folders; every file is a hard link of one short tone, so the
    // workers probe and convert real media without the tree costing disk space.
    test::TempDir dir;
    const std::string tone = dir.file("tone.wav");
    if (!test::GenerateTone(tone, 1.0)) {
        std::fprintf(stderr, "cannot generate media with ffmpeg\n");
        return 1;
    }
    const std::string root = dir.file("tree");
    // A file takes at most 65,000 links on ext4: a fresh copy of the tone every 50,000 files.
    std::string source = tone;
    for (int i = 0; i < files; ++i) {
        const std::string folder = root + "/folder" + std::to_string(i % 100);
        if (i < 100) fs::create_directories(folder);
        if (i > 0 && i % 50000 == 0) {
            source = dir.file("tone" + std::to_string(i) + ".wav");
            fs::copy_file(tone, source);
        }
        fs::create_hard_link(source, folder + "/clip" + std::to_string(i) + ".wav");
    }

    AppSettings settings;
    settings.encoderPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).toStdString();
    const char* probeMode = std::getenv("BRIMSEL_BENCH_PROBE");
    if (probeMode && std::string(probeMode) == "encoder") {
        settings.threadCount = 2;
        std::printf("probes: the encoder, on 2 workers\n");
    } else {
        settings.threadCount = 1;
        settings.probeThreadCount = 2;
        settings.probeHelperPath = ResolveProbeHelperPath(ComputeAppSettings().exeDir);
        if (settings.probeHelperPath.empty()) {
            std::fprintf(stderr, "no brimsel-probe beside the benchmark\n");
            return 1;
        }
        std::printf("probes: %s on 2 probe threads, 1 conversion worker\n", settings.probeHelperPath.c_str());
    }
    CMainFrame frame(settings);
    frame.resize(1280, 800);
    frame.show();
    CBrimselView* view = frame.View();
    StallMeter stall;
    NotifyTimer notifyTimer;
    view->installEventFilter(&notifyTimer);
    QObject::connect(view, &CBrimselView::taskMerged, [&notifyTimer] { notifyTimer.Merged(); });
    view->dialogs.pickFolder = [&](QWidget*, const QString&) { return std::optional<QString>(QString::fromStdString(root)); };
    // The waiting message of a start while files are still probed would block the benchmark.
    view->dialogs.showMessage = [](QWidget*, const QString&) {};

    auto finish = [&] {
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
    };

    // Every row finished; the program sits idle with its workers waiting.
    auto idlePhase = [&] {
        int changed = FinishAllRows(view->Jobs());
        QElapsedTimer settle;
        settle.start();
        // Steps still under way post their copies after this; finish those rows once they are in.
        while (changed > 0 && settle.elapsed() < 5000) {
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            changed = FinishAllRows(view->Jobs());
        }
        QTimer::singleShot(1000, [&] {
            app.ResetLongest();
            const double cpu0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
            QElapsedTimer wall;
            wall.start();
            QTimer::singleShot(idleSeconds * 1000, [&, cpu0, wall] {
                const double cpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
                std::printf("idle with %d finished rows: %.1f ms CPU in %.1f s (%.3f %% of one core)\n",
                            view->Model()->rowCount(), cpu, Ms(wall) / 1000.0, 100.0 * cpu / Ms(wall));
                std::printf("longest event on the UI thread: %.2f ms CPU (%s)\n", app.longestCpu,
                            app.longestWhat.c_str());
                finish();
            });
        });
    };

    auto convertPhase = [&] {
        notifyTimer.longest = 0;
        notifyTimer.count = 0;
        QElapsedTimer t;
        t.start();
        view->OnCommand(cmd::kStartAll);
        std::printf("start all:                     %.1f ms (%d rows queued)\n", Ms(t),
                    CountCells(view->Model(), ColStatus, QString::fromWCharArray(kStatusQueued)));
        app.ResetLongest();
        stall.Start();
        QTimer::singleShot(convertSeconds * 1000, [&] {
            stall.Stop();
            std::printf("converting and probing for %d s: %d converted, %d probed; %ld ticks, "
                        "longest UI stall %.1f ms (UI thread ran %.1f ms of it)\n",
                        convertSeconds, CountCells(view->Model(), ColStatus, QString::fromWCharArray(kStatusSucceeded)),
                        CountCells(view->Model(), ColDuration, QString()), stall.ticks(), stall.worst(),
                        stall.worstCpu());
            std::printf("longest notification handling:  %.2f ms (%ld notifications)\n", notifyTimer.longest,
                        notifyTimer.count);
            std::printf("longest event on the UI thread: %.2f ms CPU (%s)\n", app.longestCpu, app.longestWhat.c_str());
            view->OnCommand(cmd::kStopAll);
            idlePhase();
        });
    };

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

            app.ResetLongest();
            stall.Start();
            // Every probe posts one notification: the phase ends when all are merged, or at the limit.
            auto probing = std::make_shared<bool>(true);
            // Looks for the last probe's merge; stopped with the phase, so that it does not count
            // against the idle program.
            auto* allProbed = new QTimer(&app);
            auto endProbePhase = [&, t, probing, allProbed] {
                if (!*probing) return;
                *probing = false;
                allProbed->stop();
                stall.Stop();
                if (notifyTimer.count >= files)
                    std::printf("every duration shown:          %.1f ms after the add\n", Ms(t));
                std::printf("probing for %.1f s: %d files probed, %ld ticks, longest UI stall %.1f ms "
                            "(UI thread ran %.1f ms of it)\n",
                            std::min(Ms(t) / 1000.0, double(probeSeconds)), CountCells(view->Model(), ColDuration, QString()),
                            stall.ticks(), stall.worst(), stall.worstCpu());
                std::printf("longest notification handling:  %.2f ms (%ld notifications)\n", notifyTimer.longest,
                            notifyTimer.count);
                std::printf("longest event on the UI thread: %.2f ms CPU (%s)\n", app.longestCpu,
                            app.longestWhat.c_str());
                std::printf("peak memory (VmHWM):           %.1f MiB\n", StatusKiB("VmHWM:") / 1024.0);
                convertPhase();
            };
            allProbed->setInterval(20);
            QObject::connect(allProbed, &QTimer::timeout, [&, endProbePhase] {
                if (notifyTimer.count < files) return;
                endProbePhase();
            });
            allProbed->start();
            QTimer::singleShot(probeSeconds * 1000, endProbePhase);
        });
    });
    return app.exec();
}
