// brimsel-probe: reads media information for the engine, many files per process.
// See probe_protocol.h for what goes over stdin and stdout.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "probe/probe_media.h"
#include "probe/probe_protocol.h"

namespace {

using namespace brimsel;
namespace protocol = brimsel::probe_protocol;

volatile int cancelled = 0;

void OnTerminate(int) { cancelled = 1; }

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reads the next NUL-ended request; false at the end of input.
class RequestReader {
public:
    bool Next(std::string& path) {
        path.clear();
        for (;;) {
            if (pos_ == len_) {
                const ssize_t n = ::read(0, buffer_, sizeof buffer_);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;  // a request cut short by the end of input is dropped
                pos_ = 0;
                len_ = static_cast<size_t>(n);
            }
            const void* nul = std::memchr(buffer_ + pos_, '\0', len_ - pos_);
            const size_t end = nul ? static_cast<size_t>(static_cast<const char*>(nul) - buffer_) : len_;
            path.append(buffer_ + pos_, end - pos_);
            pos_ = nul ? end + 1 : end;
            if (nul) return true;
        }
    }

private:
    char buffer_[65536];
    size_t pos_ = 0;
    size_t len_ = 0;
};

#ifdef BRIMSEL_PROBE_TEST_HOOKS
std::string FileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Test-only stand-ins for a file that crashes the library or a read that never returns.
void RunTestHooks(const std::string& path) {
    const std::string name = FileName(path);
    const char* abortOn = std::getenv("BRIMSEL_PROBE_TEST_ABORT_ON");
    if (abortOn && name == abortOn) std::abort();
    const char* hangOn = std::getenv("BRIMSEL_PROBE_TEST_HANG_ON");
    if (hangOn && name == hangOn)
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
#endif

bool ReadOption(std::string_view arg, std::string_view name, long long& value) {
    if (arg.substr(0, name.size()) != name) return false;
    value = std::atoll(std::string(arg.substr(name.size())).c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    long long timeLimitMs = 60000;
    long long parent = 0;
    for (int i = 1; i < argc; ++i) {
        if (!ReadOption(argv[i], protocol::kOptionTimeLimitMs, timeLimitMs)) ReadOption(argv[i], protocol::kOptionParent, parent);
    }
    // Die with the program that started us, and do not outlive one that is already gone.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (parent > 0 && ::getppid() != static_cast<pid_t>(parent)) return 1;
    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction onTerm {};
    onTerm.sa_handler = OnTerminate;
    ::sigaction(SIGTERM, &onTerm, nullptr);
    ::sigaction(SIGINT, &onTerm, nullptr);

    // Answers get a descriptor of their own; whatever else writes to stdout (a library's
    // stray printf) goes nowhere instead of breaking the framing.
    const int answers = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (answers < 0 || devNull < 0 || ::dup2(devNull, 1) < 0) return 1;
    ::close(devNull);

    probe::CaptureLibraryLog();
    if (!WriteAll(answers, protocol::kHello)) return 1;

    RequestReader reader;
    std::string path;
    while (cancelled == 0 && reader.Next(path)) {
#ifdef BRIMSEL_PROBE_TEST_HOOKS
        RunTestHooks(path);
#endif
        const probe::MediaAnswer media =
            probe::ProbeMedia(path, std::chrono::milliseconds(timeLimitMs), &cancelled);
        const std::string& payload = media.hasDuration ? media.duration : media.lines;
        std::string header;
        header += media.hasDuration ? protocol::kTagDuration : protocol::kTagFailed;
        header += ' ' + std::to_string(payload.size()) + '\n';
        if (!WriteAll(answers, header) || !WriteAll(answers, payload)) return 1;
    }
    return 0;
}
