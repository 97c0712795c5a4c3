// The main window killed outright (SIGKILL, the out-of-memory killer) in the middle of a
// conversion: its encoder must not live on, and nothing may appear under the output's name.
// The window runs in a process of its own (main_window_child), started as the program
// starts and driven through its real controls.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace brimsel::test {
namespace {

using namespace std::chrono_literals;

// Reads the input at its own pace, so the 30 s tone keeps its encoder busy for the whole test;
// every packet is flushed, so the hidden file holds data by the time the window is killed.
const char* const kSlowTemplate =
    "ffmpeg -hide_banner -re -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -acodec mp3 -flush_packets 1 "
    "-y \"<OutDir>/<InFilePre>.mp3\"";

struct Encoder {
    pid_t pid = 0;
    pid_t ppid = 0;
};

// Live encoders (zombies excluded) whose command line names folder.
std::vector<Encoder> EncodersNaming(const std::string& folder) {
    std::vector<Encoder> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const std::string base = std::string("/proc/") + e->d_name;
        std::string stat;
        std::getline(std::ifstream(base + "/stat"), stat);
        // pid (comm) state ppid ...
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (stat.substr(open + 1, close - open - 1) != "ffmpeg") continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        Encoder encoder;
        rest >> state >> encoder.ppid;
        if (state == "Z") continue;
        std::ostringstream cmdline;
        cmdline << std::ifstream(base + "/cmdline").rdbuf();
        if (cmdline.str().find(folder + "/") == std::string::npos) continue;
        encoder.pid = static_cast<pid_t>(std::stoi(e->d_name));
        found.push_back(encoder);
    }
    closedir(proc);
    return found;
}

// Names in folder that start with prefix.
std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

// Whatever the test started and, should it fail half-way, whatever the window left behind:
// ended by process id, so a failing run leaves no encoder converting for half a minute.
class StartedProcesses {
public:
    explicit StartedProcesses(std::string folder) : folder_(std::move(folder)) {}
    ~StartedProcesses() {
        if (window > 0) {
            ::kill(window, SIGKILL);
            ::waitpid(window, nullptr, 0);
        }
        for (const Encoder& encoder : EncodersNaming(folder_)) ::kill(encoder.pid, SIGKILL);
    }
    StartedProcesses(const StartedProcesses&) = delete;
    StartedProcesses& operator=(const StartedProcesses&) = delete;

    pid_t window = -1;  // -1 once reaped

private:
    std::string folder_;
};

// Starts the main window on file with the slow template; its output goes to logPath.
pid_t StartMainWindow(const std::string& file, const std::string& logPath) {
    std::vector<std::string> args{BRIMSEL_MAIN_WINDOW_CHILD, file, kSlowTemplate};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t test = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Should the test itself die, the window goes with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != test) _exit(127);
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log < 0) _exit(126);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

TEST(KilledMainWindow, SigkillMidConversionLeavesNoEncoderAndPublishesNothing) {
    TempDir dir;
    const TempDir logDir;
    const std::string logPath = logDir.file("window.log");
    ASSERT_TRUE(GenerateTone(dir.file("tone.wav"), 30.0));
    StartedProcesses started(dir.path());
    started.window = StartMainWindow(dir.file("tone.wav"), logPath);
    ASSERT_GT(started.window, 0);
    const std::string partPrefix = ".tone.mp3." + std::to_string(started.window) + "-";

    // Wait until the window's encoder writes the hidden name and has put data there.
    std::vector<Encoder> encoders;
    std::vector<std::string> parts;
    auto writing = [&] {
        encoders = EncodersNaming(dir.path());
        parts = NamesStartingWith(dir.path(), partPrefix);
        struct stat st {};
        return encoders.size() == 1 && parts.size() == 1 && ::stat(dir.file(parts[0]).c_str(), &st) == 0 &&
               st.st_size > 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!writing() && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(started.window, &status, WNOHANG) == started.window) {
            started.window = -1;
            FAIL() << "the window ended by itself (status " << status << "):\n" << ReadTextFile(logPath);
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(writing()) << encoders.size() << " encoders, " << parts.size() << " hidden files\n"
                           << ReadTextFile(logPath);
    EXPECT_EQ(encoders[0].ppid, started.window);
    EXPECT_TRUE(parts[0].ends_with(".part.mp3")) << parts[0];

    ASSERT_EQ(::kill(started.window, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(started.window, &status, 0), started.window);
    started.window = -1;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(EncodersNaming(dir.path()).empty()) << "encoder " << encoders[0].pid << " outlived its window";
    // The half-written file stays under its hidden name; nothing was renamed onto the output.
    EXPECT_FALSE(std::filesystem::exists(dir.file("tone.mp3")));
    EXPECT_EQ(NamesStartingWith(dir.path(), "tone."), std::vector<std::string>{"tone.wav"});
}

}  // namespace
}  // namespace brimsel::test
