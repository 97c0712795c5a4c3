#include "engine/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace brimsel {

namespace {

// Linux refuses any single argument or environment string of this size or more.
constexpr size_t kMaxArgStrlen = 131072;
// Room left for what the kernel and the loader add on top of argv and envp.
constexpr size_t kArgSpaceMargin = 4096;

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

int ReapChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Owns a started child: unless it has been reaped, the group is killed and the child
// reaped on the way out, so an exception or an early return never leaves a zombie.
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid) : pid_(pid) {}
    // The wait status once reaped (-1 when it could not be read).
    int status() const { return status_; }
    ~ChildGuard() {
        if (pid_ > 0) KillAndReap();
    }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;

    // The child leads its own group, so this also ends whatever it started and which
    // may still hold the pipe. It is sent before reaping: the group id cannot be reused
    // while the leader is a zombie.
    void KillAndReap() {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);  // in case it had not yet made its own group
        status_ = ReapChild(pid_);
        pid_ = -1;
    }

    void Reap() {
        status_ = ReapChild(pid_);
        pid_ = -1;
    }

    // True once the child has exited and been reaped.
    bool TryReap() {
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (r == 0) return false;
        status_ = r > 0 ? status : -1;
        pid_ = -1;  // reaped, or no longer ours to wait for
        return true;
    }

private:
    pid_t pid_;
    int status_ = -1;
};

void FillExit(int status, RunInfo* info) {
    if (!info || status < 0) return;
    if (WIFEXITED(status)) {
        info->exited = true;
        info->exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        info->termSignal = WTERMSIG(status);
    }
}

[[noreturn]] void FailExec(int errorEnd, int code) {
    [[maybe_unused]] const ssize_t written = ::write(errorEnd, &code, sizeof code);
    ::_exit(127);
}

// Runs in the forked child of a threaded program: async-signal-safe calls only.
[[noreturn]] void ExecChild(const char* appPath, char* const* args, int writeEnd, int errorEnd, pid_t parent) {
    auto fail = [errorEnd](int code) { FailExec(errorEnd, code); };
    ::setpgid(0, 0);
    // The encoder must not outlive us, even when we are killed with SIGKILL. The signal is
    // tied to the thread that forked, which waits for this child until it has been reaped.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    // The parent may have died before the line above took effect.
    if (::getppid() != parent) ::_exit(127);
    // Handlers and ignored signals of ours (SIGPIPE, the GUI's watchers) are not the encoder's.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &defaults, nullptr);
    }
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);

    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0) fail(errno);
    if (::dup2(devNull, 0) < 0 || ::dup2(writeEnd, 1) < 0 || ::dup2(writeEnd, 2) < 0) fail(errno);
#ifdef SYS_close_range
    // Descriptors that some other code opened without close-on-exec stay out of the child too.
    ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
    ::execve(appPath, args, environ);
    FailExec(errorEnd, errno);
}

// Moves fd to 3 or above: a pipe end sitting on 0, 1 or 2 (when the parent runs with a
// standard stream closed) would be overwritten by the child's own redirections.
int MoveAboveStdio(int fd) {
    if (fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

int64_t MillisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

// Splits at LF, dropping one CR right before it. Every piece is appended, the one after the
// last LF too, so output that ends with a line break gives a last empty line.
void AppendLines(const std::string& output, std::vector<std::string>& lines) {
    size_t start = 0;
    for (;;) {
        const size_t lf = output.find('\n', start);
        if (lf == std::string::npos) {
            lines.emplace_back(output, start);
            return;
        }
        size_t end = lf;
        if (end > start && output[end - 1] == '\r') --end;
        lines.emplace_back(output, start, end - start);
        start = lf + 1;
    }
}

// Records errno as the reason of a failed start.
int32_t Failed(int32_t code, RunInfo* info) {
    if (info) info->error = errno;
    return code;
}

}  // namespace

int32_t RunProcessWithOutput(const std::string& appPath, const std::vector<std::string>& argv,
                             std::vector<std::string>& lines, const ProcessOutputCallback& callback,
                             RunInfo* info, bool collectOutput) {
    // Close-on-exec from the start: other threads spawn children at the same time, and a
    // write end inherited by one of them would keep this pipe open until that child ends.
    if (info) *info = RunInfo{};
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Failed(kRunPipeFailed, info);
    UniqueFd readEnd(MoveAboveStdio(fds[0]));
    UniqueFd writeEnd(MoveAboveStdio(fds[1]));
    if (readEnd.get() < 0 || writeEnd.get() < 0) return Failed(kRunPipeFailed, info);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    if (argv.empty()) {
        args.push_back(const_cast<char*>(appPath.c_str()));
    } else {
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful exec closes it.
    int errorFds[2];
    if (::pipe2(errorFds, O_CLOEXEC) != 0) return Failed(kRunPipeFailed, info);
    UniqueFd errorRead(errorFds[0]);
    UniqueFd errorWrite(errorFds[1]);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return Failed(kRunStartFailed, info);
    if (pid == 0) ExecChild(appPath.c_str(), args.data(), writeEnd.get(), errorWrite.get(), parent);
    ChildGuard child(pid);
    ::setpgid(pid, pid);  // also here, so that a kill right away reaches the group
    // Only the child may hold the write end now, so the pipe ends when the child is done.
    writeEnd.reset();
    errorWrite.reset();
    int execError = 0;
    ssize_t got;
    while ((got = ::read(errorRead.get(), &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    errorRead.reset();
    if (got == static_cast<ssize_t>(sizeof execError)) {
        child.Reap();
        errno = execError;
        return Failed(kRunStartFailed, info);
    }

    std::string output;
    char buffer[kReadChunkBytes + 1];
    for (;;) {
        pollfd pfd{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&pfd, 1, kSilenceTickMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            // Silence: give the callback its chance to stop a child that prints nothing.
            if (callback && callback(std::string_view()) != 0) {
                child.KillAndReap();
                FillExit(child.status(), info);
                return kRunStopped;
            }
            continue;
        }
        const ssize_t n = ::read(readEnd.get(), buffer, kReadChunkBytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        const std::string_view chunk(buffer, static_cast<size_t>(n));
        if (collectOutput) output.append(chunk);
        if (callback && callback(chunk) != 0) {
            child.KillAndReap();
            FillExit(child.status(), info);
            return kRunStopped;
        }
    }
    readEnd.reset();

    if (!callback) {
        child.Reap();
    } else {
        // A child that closed its output but keeps running is still stoppable: poll for its
        // exit, backing off gently, and keep ticking the callback every silent interval.
        auto lastTick = std::chrono::steady_clock::now();
        int sleepMs = 1;
        while (!child.TryReap()) {
            if (MillisSince(lastTick) >= kSilenceTickMs) {
                lastTick = std::chrono::steady_clock::now();
                if (callback(std::string_view()) != 0) {
                    child.KillAndReap();
                    FillExit(child.status(), info);
                    return kRunStopped;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
            sleepMs = std::min(sleepMs * 2, 50);
        }
    }

    FillExit(child.status(), info);
    if (collectOutput) AppendLines(output, lines);
    return 0;
}

bool ArgvFitsPlatform(const std::vector<std::string>& argv) {
    long argMax = ::sysconf(_SC_ARG_MAX);
    if (argMax <= 0) argMax = 131072;  // the historical minimum on Linux
    size_t total = sizeof(char*);        // argv's terminating null pointer
    for (const auto& a : argv) {
        if (a.size() >= kMaxArgStrlen) return false;
        total += a.size() + 1 + sizeof(char*);
    }
    total += sizeof(char*);  // envp's terminating null pointer
    for (char** e = environ; e && *e; ++e) total += std::strlen(*e) + 1 + sizeof(char*);
    return total + kArgSpaceMargin <= static_cast<size_t>(argMax);
}

}  // namespace brimsel
