/*
 * Runs a helper program as a child on a socket pair, waits for its greeting, then sends one path
 * per request and reads back a framed answer. Start spawns the helper and checks the greeting,
 * Probe sends the request and maps the outcome to a ProbeHelperAnswer, and ReadAnswer parses the
 * header and payload with FillBuffer doing each timed, cancellable read. KillAndReap ends the
 * helper's whole process group and is the one place pid_, fd_ and buffer_ are reset. Any garbled
 * answer, timeout or cancellation kills the helper, so the next Probe starts a fresh one.
 */
#include "engine/probe_helper_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "engine/process_runner.h"
#include "probe/probe_protocol.h"

extern char** environ;

namespace brimsel {
namespace {

namespace protocol = probe_protocol;
using Clock = std::chrono::steady_clock;

// The helper loads the media libraries before it greets; allow for a loaded machine.
constexpr std::chrono::milliseconds kGreetingLimit{15000};
// The helper gives up on a file by itself at the time limit; this is for one that cannot.
constexpr std::chrono::milliseconds kAnswerGrace{2000};

// Moves fd to 3 or above, close-on-exec: a descriptor on 0, 1 or 2 (a parent started with a
// standard stream closed) would be overwritten by the child's own redirections.
int MoveAboveStdio(int fd) {
    // A negative fd passes through unchanged, so the caller's check for a failed socketpair also
    // sees it.
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // close may overwrite errno, so the error from fcntl is saved and restored for the caller's
    // message.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

std::string SystemReason(const char* what, int err) {
    return std::string("brimsel-probe: ") + what + ": " + std::strerror(err);
}

std::string DescribeStatus(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* name = strsignal(sig);
        // For example, a helper killed with SIGKILL gives "brimsel-probe: terminated by signal 9
        // (Killed)" on glibc.
        return "brimsel-probe: terminated by signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : "");
    }
    if (WIFEXITED(status)) return "brimsel-probe: exited with status " + std::to_string(WEXITSTATUS(status));
    return "brimsel-probe: ended";
}

// Unlike a split that keeps the piece after the last LF, a trailing LF adds no empty line here,
// CRs are kept, and empty text gives no lines at all; "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        if (lf == std::string::npos) lf = text.size();
        lines.emplace_back(text, start, lf - start);
        start = lf + 1;
    }
    return lines;
}

int MillisUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped at zero, so a passed deadline reads as no time left rather than a negative poll
    // timeout.
    return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

ProbeHelperClient::ProbeHelperClient(std::string helperPath, std::chrono::milliseconds timeLimit)
    : helperPath_(std::move(helperPath)), timeLimit_(timeLimit) {}

ProbeHelperClient::~ProbeHelperClient() { Shutdown(); }

void ProbeHelperClient::Shutdown() {
    if (pid_ > 0) KillAndReap();
}

bool ProbeHelperClient::Start(std::string& reason, bool& cancelled, const std::function<bool()>& keepGoing) {
    cancelled = false;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        reason = SystemReason("socketpair", errno);
        return false;
    }
    const int ours = MoveAboveStdio(sv[0]);
    const int theirs = MoveAboveStdio(sv[1]);
    // Either move may fail while the other succeeded; the surviving end is closed so neither
    // leaks.
    if (ours < 0 || theirs < 0) {
        reason = SystemReason("socketpair", errno);
        if (ours >= 0) ::close(ours);
        if (theirs >= 0) ::close(theirs);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int err = posix_spawn_file_actions_init(&actions);
    if (err == 0) {
        err = posix_spawnattr_init(&attributes);
        // When the second init fails, the first is destroyed here, so the common error path below
        // has nothing left to free.
        if (err != 0) posix_spawn_file_actions_destroy(&actions);
    }
    if (err != 0) {
        ::close(ours);
        ::close(theirs);
        reason = SystemReason("posix_spawn", err);
        return false;
    }
    // stdin and stdout are the socket; stderr goes nowhere: the helper answers only on stdout.
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Caught signals revert to default on exec by themselves, but ignored ones stay ignored, so
    // these three are reset explicitly for the helper.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    if (err == 0) err = posix_spawn_file_actions_adddup2(&actions, theirs, 0);
    if (err == 0) err = posix_spawn_file_actions_adddup2(&actions, theirs, 1);
    if (err == 0) err = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Also closes descriptors that other threads opened without close-on-exec, so the helper holds
    // none of them.
    if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    // Its own process group, so that killing it also ends anything it started.
    if (err == 0)
        err = posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                                       POSIX_SPAWN_SETSIGDEF));
    // Group id 0 makes the helper lead a group whose id equals its pid, which is what kill(-pid_)
    // in KillAndReap relies on.
    if (err == 0) err = posix_spawnattr_setpgroup(&attributes, 0);
    if (err == 0) err = posix_spawnattr_setsigmask(&attributes, &empty);
    if (err == 0) err = posix_spawnattr_setsigdefault(&attributes, &defaults);

    // The time limit and this process's id are passed as option strings built from the protocol's
    // prefixes.
    const std::string limitArg = std::string(protocol::kOptionTimeLimitMs) + std::to_string(timeLimit_.count());
    const std::string parentArg = std::string(protocol::kOptionParent) + std::to_string(::getpid());
    char* args[] = {const_cast<char*>(helperPath_.c_str()), const_cast<char*>(limitArg.c_str()),
                    const_cast<char*>(parentArg.c_str()), nullptr};
    pid_t pid = -1;
    if (err == 0) err = ::posix_spawn(&pid, helperPath_.c_str(), &actions, &attributes, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(theirs);
    if (err != 0) {
        ::close(ours);
        reason = SystemReason("posix_spawn", err);
        return false;
    }
    // Stored before the greeting is read, so KillAndReap can end the helper if the greeting fails.
    pid_ = pid;
    fd_ = ours;
    buffer_.clear();

    // A helper that cannot run here (a library missing, another protocol) never greets.
    const auto deadline = Clock::now() + kGreetingLimit;
    // Given up on at the first byte that differs, so another program found by that name costs no wait.
    while (buffer_.size() < protocol::kHello.size() &&
           protocol::kHello.substr(0, buffer_.size()) == std::string_view(buffer_)) {
        const ReadResult r = FillBuffer(keepGoing, deadline);
        // A cancel still ends in the kill below, and Probe then reports Cancelled instead of the
        // reason.
        if (r == ReadResult::Cancelled) cancelled = true;
        if (r != ReadResult::Data) break;
    }
    // A buffer cut short by a timeout, an end or a cancel is shorter than the greeting and so also
    // fails this comparison.
    if (buffer_.compare(0, protocol::kHello.size(), protocol::kHello) != 0) {
        reason = KillAndReap();
        return false;
    }
    // Bytes read past the greeting stay buffered for the first ReadAnswer.
    buffer_.erase(0, protocol::kHello.size());
    return true;
}

std::string ProbeHelperClient::KillAndReap() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    buffer_.clear();
    // Only the descriptor and buffer are reset when no helper runs, and the empty string then says
    // nothing about an exit.
    if (pid_ <= 0) return {};
    // Sent before reaping: the group id cannot be reused while its leader is a zombie.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    // Only EINTR retries; any other waitpid error leaves status at 0.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return DescribeStatus(status);
}

ProbeHelperClient::ReadResult ProbeHelperClient::FillBuffer(const std::function<bool()>& keepGoing,
                                                             Clock::time_point deadline) {
    for (;;) {
        // An empty keepGoing is never asked; otherwise it is asked before every wait.
        if (keepGoing && !keepGoing()) return ReadResult::Cancelled;
        const int left = MillisUntil(deadline);
        if (left == 0) return ReadResult::TimedOut;
        pollfd pfd{fd_, POLLIN, 0};
        // The wait never exceeds kSilenceTickMs, so keepGoing is asked at least that often even
        // while the helper stays silent.
        const int ready = ::poll(&pfd, 1, std::min(left, kSilenceTickMs));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return ReadResult::Ended;
        }
        // A quiet tick only loops back to ask keepGoing and check the deadline again.
        if (ready == 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // End-of-file and any other read error both mean the helper can no longer answer.
        if (n <= 0) return ReadResult::Ended;
        buffer_.append(chunk, static_cast<size_t>(n));
        return ReadResult::Data;
    }
}

ProbeHelperClient::ReadResult ProbeHelperClient::ReadAnswer(char& tag, std::string& payload,
                                                             const std::function<bool()>& keepGoing,
                                                             Clock::time_point deadline) {
    size_t headerEnd;
    // An answer may already be whole in buffer_ from an earlier read, so the buffer is searched
    // before any read.
    while ((headerEnd = buffer_.find('\n')) == std::string::npos) {
        // Stops a helper that sends bytes without a newline from growing the buffer without bound.
        if (buffer_.size() > protocol::kMaxHeaderBytes) return ReadResult::Garbled;
        const ReadResult r = FillBuffer(keepGoing, deadline);
        if (r != ReadResult::Data) return r;
    }
    const std::string_view header(buffer_.data(), headerEnd);
    size_t length = 0;
    // The header is one tag character, a space and at least one decimal digit, for example the
    // duration tag followed by " 5".
    if (header.size() < 3 || header[1] != ' ' ||
        (header[0] != protocol::kTagDuration && header[0] != protocol::kTagFailed))
        return ReadResult::Garbled;
    const auto parsed = std::from_chars(header.data() + 2, header.data() + header.size(), length);
    // from_chars must consume every remaining byte, so a sign, trailing text or an overflow makes
    // the answer garbled.
    if (parsed.ec != std::errc() || parsed.ptr != header.data() + header.size() || length > protocol::kMaxPayloadBytes)
        return ReadResult::Garbled;
    // The tag is copied now because later reads may reallocate buffer_ and leave header pointing
    // at freed memory.
    tag = header[0];
    // For a header of 4 bytes and length 5, the buffer must hold 4 + 1 + 5 = 10 bytes; anything
    // beyond belongs to a later answer.
    while (buffer_.size() < headerEnd + 1 + length) {
        const ReadResult r = FillBuffer(keepGoing, deadline);
        if (r != ReadResult::Data) return r;
    }
    payload.assign(buffer_, headerEnd + 1, length);
    buffer_.erase(0, headerEnd + 1 + length);
    return ReadResult::Data;
}

ProbeHelperAnswer ProbeHelperClient::Probe(const std::string& path, const std::function<bool()>& keepGoing) {
    ProbeHelperAnswer answer;
    // A path with a NUL cannot name a file and cannot be framed; the encoder would not see it either.
    if (path.find('\0') != std::string::npos) {
        answer.kind = ProbeHelperAnswer::NotMedia;
        answer.lines = {path.substr(0, path.find('\0')) + ": No such file or directory"};
        return answer;
    }
    // The trailing NUL ends the request, which is why a path holding a NUL cannot be sent.
    const std::string request = path + '\0';
    // A helper that ended between two files (killed from outside) has not seen this one: one retry.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // pid_ is -1 on first use and after every KillAndReap, so a fresh helper is started in
        // both cases.
        if (pid_ < 0) {
            std::string reason;
            bool cancelled = false;
            if (!Start(reason, cancelled, keepGoing)) {
                answer.kind = cancelled ? ProbeHelperAnswer::Cancelled : ProbeHelperAnswer::Unavailable;
                // A cancelled start carries no lines, since nothing was learned about the helper
                // or the file.
                if (!cancelled) answer.lines = {reason};
                return answer;
            }
        }
        size_t sent = 0;
        int sendError = 0;
        // send may take only part of the request, so the loop goes on from the first byte not yet
        // sent.
        while (sent < request.size()) {
            // MSG_NOSIGNAL: a helper that is gone must not take the program down with SIGPIPE.
            const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                sendError = errno;
                break;
            }
            sent += static_cast<size_t>(n);
        }
        if (sendError != 0) {
            // A failed send is the only outcome that retries, after the dead helper is reaped,
            // with a freshly started one.
            KillAndReap();
            continue;
        }
        char tag = 0;
        std::string payload;
        // With the default limit the helper gets 60000 + 2000 ms to answer this one file.
        switch (ReadAnswer(tag, payload, keepGoing, Clock::now() + timeLimit_ + kAnswerGrace)) {
            case ReadResult::Data:
                if (tag == protocol::kTagDuration) {
                    answer.kind = ProbeHelperAnswer::Duration;
                    answer.duration = std::move(payload);
                } else {
                    answer.kind = ProbeHelperAnswer::NotMedia;
                    answer.lines = SplitLines(payload);
                }
                return answer;
            case ReadResult::Ended:
                answer.kind = ProbeHelperAnswer::HelperDied;
                // The reap gives the line saying how the helper ended, by signal or by exit
                // status.
                answer.lines = {KillAndReap()};
                return answer;
            case ReadResult::Garbled:
                answer.kind = ProbeHelperAnswer::HelperDied;
                // After a garbled header the stream position is unknown, so the helper cannot be
                // trusted for the next file and is ended.
                KillAndReap();
                answer.lines = {"brimsel-probe: unreadable answer"};
                return answer;
            case ReadResult::TimedOut:
                answer.kind = ProbeHelperAnswer::TimedOut;
                KillAndReap();
                return answer;
            case ReadResult::Cancelled:
                answer.kind = ProbeHelperAnswer::Cancelled;
                KillAndReap();
                return answer;
        }
    }
    // Reached only when both attempts failed to send the request.
    answer.kind = ProbeHelperAnswer::HelperDied;
    answer.lines = {"brimsel-probe: the helper does not take requests"};
    return answer;
}

}  // namespace brimsel
