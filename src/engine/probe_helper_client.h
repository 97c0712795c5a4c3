#pragma once
// The engine's side of brimsel-probe: one long-lived helper process per probing thread that
// reads media information with the encoder's libraries, so that a probe costs no process start.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace brimsel {

// How long a probe may take before the file fails: a generous bound for a slow disk, which
// still ends a read that hangs (a named pipe, a dead network mount).
constexpr std::chrono::milliseconds kProbeTimeLimit{60000};

struct ProbeHelperAnswer {
    enum Kind {
        Duration,     // duration holds the encoder's duration text
        NotMedia,     // lines hold what the log shows about the file
        HelperDied,   // the helper ended during this file; lines hold how
        TimedOut,     // no answer within the time limit; the helper was ended
        Cancelled,    // keepGoing said no; the helper was ended, nothing is known about the file
        Unavailable,  // the helper could not be started or does not speak our protocol
    };
    Kind kind = Unavailable;
    std::string duration;
    std::vector<std::string> lines;
};

class ProbeHelperClient {
public:
    explicit ProbeHelperClient(std::string helperPath, std::chrono::milliseconds timeLimit = kProbeTimeLimit);
    ~ProbeHelperClient();  // Shutdown()
    ProbeHelperClient(const ProbeHelperClient&) = delete;
    ProbeHelperClient& operator=(const ProbeHelperClient&) = delete;

    // Starts the helper on first use and again after it died. keepGoing is asked at least
    // every kSilenceTickMs while the helper works; when it says no the helper is killed.
    ProbeHelperAnswer Probe(const std::string& path, const std::function<bool()>& keepGoing);

    // Ends and reaps the helper, if one runs.
    void Shutdown();

    // The running helper's process id, or -1.
    pid_t HelperPid() const { return pid_; }

private:
    // False with a reason when the helper cannot be used, or with cancelled set when keepGoing said no.
    bool Start(std::string& reason, bool& cancelled, const std::function<bool()>& keepGoing);
    // Kills the helper's process group and reaps it; returns how it ended, as a log line.
    std::string KillAndReap();
    std::string ReapDead();
    // Reads until one whole answer is buffered; false when the helper ended, timed out or was cancelled.
    enum class ReadResult { Data, Ended, TimedOut, Cancelled, Garbled };
    ReadResult ReadAnswer(char& tag, std::string& payload, const std::function<bool()>& keepGoing,
                          std::chrono::steady_clock::time_point deadline);
    ReadResult FillBuffer(const std::function<bool()>& keepGoing, std::chrono::steady_clock::time_point deadline);

    std::string helperPath_;
    std::chrono::milliseconds timeLimit_;
    pid_t pid_ = -1;
    int fd_ = -1;  // our end of the socket that is the helper's stdin and stdout
    std::string buffer_;
};

}  // namespace brimsel
