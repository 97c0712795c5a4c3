#include "engine/output_parser.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <memory>

#include "base/text.h"
#include "base/thread.h"
#include "engine/job_table.h"
#include "engine/notify.h"

namespace brimsel {
namespace {

// A clock field saturates here, so that no clock text, however long, can overflow
// the millisecond arithmetic (a million million hours is far beyond any media).
constexpr int64_t kMaxClockField = 1'000'000'000'000;

// The 32-bit tick counter's period in microseconds; kept so that the value stays
// monotonic should the underlying clock ever wrap.
constexpr int64_t kTickPeriodMicros = 4'294'967'295'000;

constexpr int64_t kNotifyIntervalMicros = 1'000'000;

// A line end that never comes must not let the buffer grow without bound; past this
// size the text collected so far is taken as one line.
constexpr size_t kMaxPendingBytes = 1 << 20;

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads a decimal integer as atoi does: leading white space, an optional sign, the
// digits up to the first other byte, 0 when there are none.
int64_t ReadClockField(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min(value * 10 + (text[i] - '0'), kMaxClockField);
    }
    return negative ? -value : value;
}

bool ContainsAll(std::string_view line, std::initializer_list<std::string_view> parts) {
    return std::all_of(parts.begin(), parts.end(),
                       [line](std::string_view part) { return line.find(part) != std::string_view::npos; });
}

// Lines in which the encoder itself says the output is broken. Release 5.1 prints the
// final statistics even after a failed write and, for the trailer, still exits 0, so
// without these a full disk would end as a success with a truncated file.
bool IsEncoderFailureLine(std::string_view line) {
    // Skip the "[out#0/mp3 @ 0x…] " style context prefixes of newer releases.
    while (!line.empty() && line.front() == '[') {
        const size_t close = line.find("] ");
        if (close == std::string_view::npos) break;
        line.remove_prefix(close + 2);
    }
    while (!line.empty() && IsCSpace(line.back())) line.remove_suffix(1);
    return line == "Conversion failed!" || line.starts_with("Error writing trailer") ||
           line.starts_with("Error closing file");
}

const std::string& FilteredMarker() {
    static const std::string marker = nek_cppbase::WideToAnsi(L"微信");
    return marker;
}

const std::string& ProgressSuffix() {
    static const std::string suffix = nek_cppbase::WideToAnsi(L"\t转换进度=");
    return suffix;
}

// Every copy posted while the encoder runs says "running", whatever the parser has concluded:
// a row that read "failed" or "succeeded" could be queued again, or trusted, before the encoder
// has exited and its output has been published. The worker posts the verdict after the run.
void PostMidRun(ITaskNotifySink& sink, const ConvertTask& task) {
    auto copy = std::make_unique<ConvertTask>(task);
    copy->convertState = Running;
    sink.PostTaskNotify(std::move(copy));
}

void HandleProgressLine(EncoderOutputContext& context, const std::string& line) {
    ConvertTask& task = context.task;
    const size_t valueStart = line.find("time=") + 5;
    const size_t nextEquals = line.find('=', valueStart);
    if (nextEquals == std::string::npos) return;
    const size_t blank = line.rfind(' ', nextEquals);
    if (blank == std::string::npos || blank < valueStart) return;

    // Real milliseconds on both sides: with the fraction digits added unscaled, a
    // short file at 0.88 s of 4 s would show 2.2% instead of 22.0%.
    const int64_t time = ClockTimeMilliseconds(line.substr(valueStart, blank - valueStart));
    const int64_t duration = ClockTimeMilliseconds(context.runDuration);
    // N/A, or the negative time some releases print before the first packet: the
    // last percentage stays rather than showing a nonsensical one.
    if (duration <= 0 || time < 0) return;

    std::string percent;
    nek_cppbase::FormatString(percent, "%.1f%%", static_cast<double>(time) * 100.0 / static_cast<double>(duration));
    task.progressText = nek_cppbase::AnsiToWide(percent);
    task.logLines.back() += ProgressSuffix() + percent;

    const int64_t now = context.clock();
    if (now - context.lastNotifyMicros >= kNotifyIntervalMicros) {
        context.lastNotifyMicros = now;
        PostMidRun(context.sink, task);
    }
}

void HandleLine(EncoderOutputContext& context, std::string_view rawLine) {
    if (rawLine.empty()) return;
    std::string line = nek_cppbase::Utf8ToAnsi(rawLine);
    if (line.find(FilteredMarker()) != std::string::npos) return;

    ConvertTask& task = context.task;
    task.logLines.push_back(line);

    if (IsEncoderFailureLine(line)) {
        if (!context.encoderFailureSeen && context.finalStatsSeen) {
            // Take back the success so that the worker ends the job failed.
            task.convertState = Failed;
            task.progressText.clear();
            PostMidRun(context.sink, task);
        }
        context.encoderFailureSeen = true;
        return;
    }

    if (context.runDuration.empty()) {
        // Percentages need this run's own duration; until then everything is only logged.
        std::string duration = FindDurationText(line);
        if (!duration.empty()) {
            context.runDuration = std::move(duration);
            task.durationText = nek_cppbase::AnsiToWide(context.runDuration);
            PostMidRun(context.sink, task);
        }
        return;
    }

    if (ContainsAll(line, {"video:", "audio:", "subtitle:"})) {
        if (context.encoderFailureSeen) return;
        task.logLines.back() += ProgressSuffix() + "100%";
        task.progressText = L"100%";
        task.convertState = Succeeded;
        context.finalStatsSeen = true;
        PostMidRun(context.sink, task);
        return;
    }

    // From release 6.1 on the last progress line follows the final statistics; it must
    // not replace the "100%" that the worker's verdict rests on.
    if (!context.finalStatsSeen && ContainsAll(line, {"size=", "time=", "bitrate=", "speed="})) {
        HandleProgressLine(context, line);
    }
}

// Cuts complete lines out of pendingText + chunk. A line ends at CR, at LF or at
// CR LF; a CR LF split between two chunks yields an empty line, which is skipped.
void CutLines(EncoderOutputContext& context, std::string_view chunk) {
    std::string& pending = context.pendingText;
    // pendingText never holds a line end, so only the new bytes need a look.
    size_t position = pending.size();
    pending.append(chunk);
    size_t lineStart = 0;
    for (; position < pending.size(); ++position) {
        const char c = pending[position];
        if (c != '\r' && c != '\n') continue;
        HandleLine(context, std::string_view(pending).substr(lineStart, position - lineStart));
        if (c == '\r' && position + 1 < pending.size() && pending[position + 1] == '\n') ++position;
        lineStart = position + 1;
    }
    pending.erase(0, lineStart);
    if (pending.size() > kMaxPendingBytes) {
        const std::string overlong = std::move(pending);
        pending.clear();
        HandleLine(context, overlong);
    }
}

struct ClockState {
    nek_cppbase::CNekThread_Mutex lock;
    bool called = false;
    int64_t last = 0;
};

ClockState& SharedClock() {
    static ClockState state;
    return state;
}

}  // namespace

namespace {

// Fraction digits as milliseconds: ".1" is 100, ".12" is 120, ".123" is 123.
int64_t FractionMilliseconds(std::string_view digits) {
    size_t i = 0;
    while (i < digits.size() && IsCSpace(digits[i])) ++i;
    int64_t value = 0;
    int used = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9' && used < 3; ++i, ++used)
        value = value * 10 + (digits[i] - '0');
    for (; used < 3; ++used) value *= 10;
    return value;
}

int64_t ParseClock(const std::string& text, bool scaleFraction) {
    const std::string_view all(text);
    const size_t firstColon = all.find(':');
    if (firstColon == std::string_view::npos) return kParseNotThreeParts;
    const size_t secondColon = all.find(':', firstColon + 1);
    if (secondColon == std::string_view::npos || all.find(':', secondColon + 1) != std::string_view::npos) {
        return kParseNotThreeParts;
    }
    const std::string_view third = all.substr(secondColon + 1);
    const size_t dot = third.find('.');
    if (dot == std::string_view::npos || third.find('.', dot + 1) != std::string_view::npos) {
        return kParseNoFraction;
    }
    const int64_t hours = ReadClockField(all.substr(0, firstColon));
    const int64_t minutes = ReadClockField(all.substr(firstColon + 1, secondColon - firstColon - 1));
    const int64_t seconds = ReadClockField(third.substr(0, dot));
    const std::string_view fractionText = third.substr(dot + 1);
    const int64_t fraction = scaleFraction ? FractionMilliseconds(fractionText) : ReadClockField(fractionText);
    const int64_t whole = ((hours * 60 + minutes) * 60 + seconds) * 1000;
    if (!scaleFraction) return whole + fraction;
    return whole < 0 ? whole - fraction : whole + fraction;
}

}  // namespace

int64_t ParseClockTime(const std::string& text) {
    // The fraction's digits are added as they stand (".12" adds 12).
    return ParseClock(text, false);
}

int64_t ClockTimeMilliseconds(const std::string& text) { return ParseClock(text, true); }

std::string FindDurationText(const std::string& line) {
    static constexpr std::string_view kLabel = "Duration:";
    if (line.size() < kLabel.size()) return {};
    const size_t label = line.find(kLabel);
    if (label == std::string::npos) return {};
    const size_t start = label + kLabel.size();
    if (start >= line.size()) return {};
    const size_t comma = line.find(',', start);
    if (comma == std::string::npos) return {};
    std::string duration = line.substr(start, comma - start);
    nek_cppbase::TrimChars(duration, " \r\n\t");
    if (ParseClockTime(duration) < 0) return {};
    return duration;
}

int64_t MonotonicMicroseconds() {
    ClockState& clock = SharedClock();
    nek_cppbase::CNekLockGuard guard(clock.lock);
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    int64_t value = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count() * 1000;
    if (clock.called && value < clock.last) {
        value += ((clock.last - value - 1) / kTickPeriodMicros + 1) * kTickPeriodMicros;
    }
    clock.called = true;
    clock.last = value;
    return value;
}

int32_t OnEncoderOutput(EncoderOutputContext& context, std::string_view chunk) {
    // Take the request first, so that the id leaves stopIds even when closing also stops us.
    const bool stopRequested = context.view.TakeStopRequest(context.task.id);
    if (stopRequested || context.running.load() == 0) {
        context.task.logLines.push_back(MakeLogLine(kLogUserStopped));
        PostMidRun(context.sink, context.task);
        return kOutputStop;
    }
    if (chunk.empty()) return 0;  // the runner's silence tick
    CutLines(context, chunk);
    return 0;
}

void FinishEncoderOutput(EncoderOutputContext& context) {
    if (context.pendingText.empty()) return;
    const std::string tail = std::move(context.pendingText);
    context.pendingText.clear();
    HandleLine(context, tail);
}

}  // namespace brimsel
