// Start-up benchmark: the time from starting the program to the first paint of its window,
// for Brimsel's main window and for two plain Qt Widgets windows, started in turns in the
// same run so that all see the same machine:
//   bare     an empty QMainWindow (it paints no text at all);
//   text     the same window with Brimsel's Chinese interface font and one Chinese line in its
//            status bar: what showing any Chinese text costs (loading the font), the floor
//            for a Chinese window.
//
//   brimsel_bench_startup [RUNS=15]               prints per-run times and the medians
//   brimsel_bench_startup --child bare|text|brimsel   one start (used by the driver)
//
// Each child prints the monotonic time at which its window had been painted once, and when
// its application object and its window were made; the driver subtracts its own clock
// reading taken just before the child was spawned. The child's CPU time until the paint is
// printed too: on a busy machine the wall times mostly measure waiting for a processor.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/app_font.h"
#include "app/brimsel_app.h"

extern char** environ;

namespace {

long long NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Reports once, after the first paint pass of any window has finished.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(long long appNs) : appNs_(appNs) {}
    long long windowNs = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
            seen_ = true;
            // The whole window is painted in one pass; this runs right after it.
            QTimer::singleShot(0, [this] {
                timespec cpu{};
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
                std::printf("app %lld window %lld painted %lld cpu %lld\n", appNs_, windowNs, NowNs(),
                            static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    long long appNs_;
    bool seen_ = false;
};

int RunChild(int argc, char** argv, const std::string& kind) {
    if (kind == "bare" || kind == "text") {
        QApplication app(argc, argv);
        FirstPaint probe(NowNs());
        app.installEventFilter(&probe);
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Qt"));
        if (kind == "text") {
            brimsel::UseChineseInterfaceFont();
            window.statusBar()->addWidget(new QLabel(QStringLiteral("正在分析媒体文件的信息中，请稍候！")));
        }
        window.showMaximized();
        probe.windowNs = NowNs();
        return app.exec();
    }
    brimsel::CBrimselApp app(argc, argv);
    FirstPaint probe(NowNs());
    app.installEventFilter(&probe);
    if (!app.InitInstance()) return 1;
    probe.windowNs = NowNs();
    return app.exec();
}

struct Times {
    double app = 0, window = 0, painted = 0;  // ms since the spawn
    double cpu = 0;                           // ms of CPU until the paint
};

bool StartOnce(const char* self, const char* kind, Times& out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    char* args[] = {const_cast<char*>(self), const_cast<char*>("--child"), const_cast<char*>(kind), nullptr};
    const long long start = NowNs();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    std::string text;
    char buf[256];
    ssize_t n = 0;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    long long app = 0, window = 0, painted = 0, cpu = 0;
    if (std::sscanf(text.c_str(), "app %lld window %lld painted %lld cpu %lld", &app, &window, &painted, &cpu) != 4)
        return false;
    out = {(app - start) / 1e6, (window - start) / 1e6, (painted - start) / 1e6, cpu / 1e6};
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0) return RunChild(argc, argv, argv[2]);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const char* self = "/proc/self/exe";
    char path[4096];
    const ssize_t len = readlink(self, path, sizeof path - 1);
    if (len > 0) {
        path[len] = '\0';
        self = path;
    }
    const char* kinds[] = {"bare", "text", "brimsel"};
    constexpr int kKinds = 3;
    std::vector<double> painted[kKinds], window[kKinds], app[kKinds], cpu[kKinds];
    std::vector<double> ratios[kKinds], cpuRatios[kKinds];  // Brimsel against each kind
    for (int i = 0; i < runs; ++i) {
        Times t[kKinds];
        // The order rotates, so that no kind always starts with warmer caches.
        for (int k = 0; k < kKinds; ++k) {
            const int which = (i + k) % kKinds;
            if (!StartOnce(self, kinds[which], t[which])) {
                std::fprintf(stderr, "the %s start failed\n", kinds[which]);
                return 1;
            }
        }
        for (int k = 0; k < kKinds; ++k) {
            app[k].push_back(t[k].app);
            window[k].push_back(t[k].window);
            painted[k].push_back(t[k].painted);
            cpu[k].push_back(t[k].cpu);
            ratios[k].push_back(t[2].painted / t[k].painted);
            cpuRatios[k].push_back(t[2].cpu / t[k].cpu);
        }
        std::printf("run %2d: bare %.1f ms (cpu %.1f), text %.1f ms (cpu %.1f), brimsel %.1f ms (cpu %.1f; app %.1f, "
                    "window made %.1f); brimsel / bare %.2f, cpu %.2f\n",
                    i + 1, t[0].painted, t[0].cpu, t[1].painted, t[1].cpu, t[2].painted, t[2].cpu, t[2].app,
                    t[2].window, ratios[0].back(), cpuRatios[0].back());
    }
    for (int k = 0; k < kKinds; ++k)
        std::printf("%-8s median: application %.1f ms, window made %.1f ms, first paint %.1f ms, cpu %.1f ms\n",
                    kinds[k], Median(app[k]), Median(window[k]), Median(painted[k]), Median(cpu[k]));
    for (int k = 0; k < 2; ++k)
        std::printf("median of the per-run ratios brimsel / %s: wall %.2f, cpu %.2f\n", kinds[k], Median(ratios[k]),
                    Median(cpuRatios[k]));
    return 0;
}
