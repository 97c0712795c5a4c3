#pragma once
// Runs a program as a child process and reads its joined stdout+stderr.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brimsel {

constexpr int32_t kRunPipeFailed = -1396;
constexpr int32_t kRunDupFailed = -1405;
constexpr int32_t kRunStartFailed = -1456;
constexpr int32_t kRunStopped = -1508;

// Called with every chunk read (1 to 1023 bytes), and with an empty chunk whenever
// the child has been silent for kSilenceTickMs, so that a stop can end a silent child.
// Return 0 to go on, anything else to have the child killed.
using ProcessOutputCallback = std::function<int32_t(std::string_view chunk)>;

constexpr int kSilenceTickMs = 250;
constexpr size_t kReadChunkBytes = 1023;

// How a run ended, beyond its result code.
struct RunInfo {
    int error = 0;         // errno of a failure to make the pipe or start the child
    bool exited = false;   // the child ended by itself (not by a signal)
    int exitCode = -1;     // its exit status when exited
    int termSignal = 0;    // the signal that ended it otherwise
    bool ExitedWithZero() const { return exited && exitCode == 0; }
};

// argv[0] is passed as the program's own argv[0]; appPath is what is executed.
// stdin is /dev/null; stdout and stderr share one pipe; the child runs in its own
// process group and is always reaped. On 0, lines receives the output split at LF
// (one CR before each LF dropped); the piece after the last LF is appended too.
// On kRunStopped the child was killed with SIGKILL and lines is left unchanged.
// After the pipe ends the child is reaped; a child that closed its output but lives on
// keeps receiving silence ticks (when there is a callback) and can still be stopped.
// An exception from the callback kills and reaps the child, then propagates.
// The child gets SIGKILL when the calling thread ends (so also when the program dies):
// call this only on a thread that outlives the run. info, when given, says how it ended.
// collectOutput false: lines stays empty and the output is not kept (a caller that reads it
// through the callback need not hold a flood of it twice).
int32_t RunProcessWithOutput(const std::string& appPath, const std::vector<std::string>& argv,
                             std::vector<std::string>& lines,
                             const ProcessOutputCallback& callback = nullptr, RunInfo* info = nullptr,
                             bool collectOutput = true);

// Whether argv fits what the platform accepts for one exec (total and per-argument limits).
bool ArgvFitsPlatform(const std::vector<std::string>& argv);

}  // namespace brimsel
