#include "engine/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

class SpawnFileActions {
public:
    SpawnFileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnFileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttributes() {
        if (ok_) posix_spawnattr_destroy(&attr_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

void ReapChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Owns a started child: unless it has been reaped, the group is killed and the child
// reaped on the way out, so an exception or an early return never leaves a zombie.
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid) : pid_(pid) {}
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
        ReapChild(pid_);
        pid_ = -1;
    }

    void Reap() {
        ReapChild(pid_);
        pid_ = -1;
    }

    // True once the child has exited and been reaped.
    bool TryReap() {
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (r == 0) return false;
        pid_ = -1;  // reaped, or no longer ours to wait for
        return true;
    }

private:
    pid_t pid_;
};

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

}  // namespace

int32_t RunProcessWithOutput(const std::string& appPath, const std::vector<std::string>& argv,
                             std::vector<std::string>& lines, const ProcessOutputCallback& callback) {
    // Close-on-exec from the start: other threads spawn children at the same time, and a
    // write end inherited by one of them would keep this pipe open until that child ends.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return kRunPipeFailed;
    UniqueFd readEnd(MoveAboveStdio(fds[0]));
    UniqueFd writeEnd(MoveAboveStdio(fds[1]));
    if (readEnd.get() < 0 || writeEnd.get() < 0) return kRunPipeFailed;

    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) return kRunStartFailed;
    if (posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1) != 0 ||
        posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 2) != 0) {
        return kRunStartFailed;
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors that some other code opened without close-on-exec stay out of the child too.
    if (posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) != 0) return kRunStartFailed;
#endif

    // Own process group, so that a stop also ends what the child started. Signal mask and
    // SIGPIPE are reset: the caller's thread may block signals or ignore SIGPIPE.
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (posix_spawnattr_setflags(attributes.get(), static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                                      POSIX_SPAWN_SETSIGDEF)) != 0 ||
        posix_spawnattr_setpgroup(attributes.get(), 0) != 0 ||
        posix_spawnattr_setsigmask(attributes.get(), &empty) != 0 ||
        posix_spawnattr_setsigdefault(attributes.get(), &defaults) != 0) {
        return kRunStartFailed;
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    if (argv.empty()) {
        args.push_back(const_cast<char*>(appPath.c_str()));
    } else {
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    pid_t pid = 0;
    if (::posix_spawn(&pid, appPath.c_str(), actions.get(), attributes.get(), args.data(), environ) != 0) {
        return kRunStartFailed;
    }
    ChildGuard child(pid);
    // Only the child may hold the write end now, so the pipe ends when the child is done.
    writeEnd.reset();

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
                return kRunStopped;
            }
            continue;
        }
        const ssize_t n = ::read(readEnd.get(), buffer, kReadChunkBytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        const std::string_view chunk(buffer, static_cast<size_t>(n));
        output.append(chunk);
        if (callback && callback(chunk) != 0) {
            child.KillAndReap();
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
                    return kRunStopped;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
            sleepMs = std::min(sleepMs * 2, 50);
        }
    }

    AppendLines(output, lines);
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
