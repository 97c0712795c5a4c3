#pragma once
// Reads the encoder's console output: duration, progress, final statistics.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/convert_task.h"

namespace brimsel {

class JobTable;
class ITaskNotifySink;

constexpr int32_t kParseNotThreeParts = -25;
constexpr int32_t kParseNoFraction = -29;
constexpr int32_t kOutputStop = -106;

// "hh:mm:ss.ff" to milliseconds (fraction digits added unscaled); -25 or -29 when malformed.
int64_t ParseClockTime(const std::string& text);

// The same text as real milliseconds (".12" is 120 ms, ".5" is 500 ms); the same
// negative results for malformed text. Percentages are computed from this.
int64_t ClockTimeMilliseconds(const std::string& text);

// The duration of a "Duration: hh:mm:ss.ff, ..." line, or empty.
std::string FindDurationText(const std::string& line);

// The encoder's final statistics line ("video:…kB audio:…kB subtitle:…kB …"), recognised by
// its shape at the start of the line, after an optional "[out#0/… @ 0x…] " prefix.
bool IsFinalStatisticsLine(std::string_view line);

// Microseconds of a steady clock; never decreases.
int64_t MonotonicMicroseconds();

struct EncoderOutputContext {
    EncoderOutputContext(const std::atomic<int32_t>& running, JobTable& view, ITaskNotifySink& sink,
                         ConvertTask& task)
        : running(running), view(view), sink(sink), task(task) {}

    const std::atomic<int32_t>& running;  // the worker's run flag
    JobTable& view;                       // stopIds / stopLock
    ITaskNotifySink& sink;
    ConvertTask& task;  // the worker's private copy
    std::string pendingText;
    std::string runDuration;
    int64_t lastNotifyMicros = 0;
    bool finalStatsSeen = false;  // the final statistics line came; later progress lines keep 100%
    bool encoderFailureSeen = false;  // the encoder said the output failed; no success after that
    std::function<int64_t()> clock = MonotonicMicroseconds;
};

// Callback of a conversion run: 0 to go on, kOutputStop to have the encoder killed.
// An empty chunk (silence tick) only checks for a stop.
int32_t OnEncoderOutput(EncoderOutputContext& context, std::string_view chunk);

// After a run that ended normally: handles the output's last line when the encoder left
// it without a line end. No stop check; nothing happens when nothing is pending.
void FinishEncoderOutput(EncoderOutputContext& context);

}  // namespace brimsel
