#include "probe/probe_media.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace brimsel::probe {
namespace {

// A file whose reading floods the log must not grow the answer without bound.
constexpr size_t kMaxLogBytes = 256 * 1024;
constexpr const char* kLogCut = "[brimsel-probe] further messages left out\n";

// The library may log from decoder threads, so the capture is shared under a lock.
std::mutex logLock;
std::string logText;
bool logCut = false;
int logPrintPrefix = 1;

void AppendToLog(void* avcl, int level, const char* fmt, va_list vl) {
    if (level > av_log_get_level()) return;
    char line[2048];
    std::lock_guard<std::mutex> guard(logLock);
    // The same "[demuxer @ 0x…] " prefixes the encoder's default log writer adds.
    av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &logPrintPrefix);
    if (logCut) return;
    const size_t length = std::strlen(line);
    if (logText.size() + length > kMaxLogBytes) {
        logText += kLogCut;
        logCut = true;
        return;
    }
    logText.append(line, length);
}

void ResetLog() {
    std::lock_guard<std::mutex> guard(logLock);
    logText.clear();
    logCut = false;
    logPrintPrefix = 1;
}

std::string TakeLog() {
    std::lock_guard<std::mutex> guard(logLock);
    std::string text;
    text.swap(logText);
    // Every line of the answer ends with LF, even a message the library left open.
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

struct InterruptState {
    std::chrono::steady_clock::time_point deadline;
    const volatile int* cancelled = nullptr;
};

int Interrupted(void* opaque) {
    const auto* state = static_cast<const InterruptState*>(opaque);
    if (state->cancelled && *state->cancelled != 0) return 1;
    return std::chrono::steady_clock::now() >= state->deadline ? 1 : 0;
}

// The encoder's own report of a file it cannot open: "PATH: reason".
void LogOpenError(const std::string& path, int err) {
    char reason[256];
    const char* text = reason;
    if (av_strerror(err, reason, sizeof reason) < 0) text = std::strerror(AVUNERROR(err));
    av_log(nullptr, AV_LOG_ERROR, "%s: %s\n", path.c_str(), text);
}

struct InputCloser {
    AVFormatContext*& ic;
    ~InputCloser() {
        if (ic) avformat_close_input(&ic);
    }
};

}  // namespace

void CaptureLibraryLog() {
    av_log_set_level(AV_LOG_INFO);
    av_log_set_callback(AppendToLog);
}

std::string FormatDuration(int64_t duration) {
    // Rounded to the hundredth as the encoder does: 5000 µs added, then cut.
    if (duration <= INT64_MAX - 5000) duration += 5000;
    int64_t secs = duration / AV_TIME_BASE;
    const int64_t us = duration % AV_TIME_BASE;
    int64_t mins = secs / 60;
    secs %= 60;
    const int64_t hours = mins / 60;
    mins %= 60;
    char text[96];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%02" PRId64, hours, mins, secs,
                  (100 * us) / AV_TIME_BASE);
    return text;
}

MediaAnswer ProbeMedia(const std::string& path, std::chrono::milliseconds timeLimit, const volatile int* cancelled) {
    ResetLog();
    MediaAnswer answer;
    InterruptState interrupt{std::chrono::steady_clock::now() + timeLimit, cancelled};

    AVFormatContext* ic = avformat_alloc_context();
    if (!ic) {
        LogOpenError(path, AVERROR(ENOMEM));
        answer.lines = TakeLog();
        return answer;
    }
    ic->interrupt_callback.callback = Interrupted;
    ic->interrupt_callback.opaque = &interrupt;
    // The option the encoder sets on every input: a transport stream's programs are all read.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "scan_all_pmts", "1", AV_DICT_DONT_OVERWRITE);
    const int opened = avformat_open_input(&ic, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {  // the context is freed by the failed open
        LogOpenError(path, opened);
        answer.lines = TakeLog();
        return answer;
    }
    InputCloser closer{ic};

    if (avformat_find_stream_info(ic, nullptr) < 0) {
        // Not the end for the encoder either: it goes on with the streams it found.
        av_log(nullptr, AV_LOG_FATAL, "%s: could not find codec parameters\n", path.c_str());
        if (ic->nb_streams == 0) {
            answer.lines = TakeLog();
            return answer;
        }
    }
    if (ic->duration == AV_NOPTS_VALUE) {
        // The encoder shows "Duration: N/A" in its description of the input: show the user that.
        av_dump_format(ic, 0, path.c_str(), 0);
        answer.lines = TakeLog();
        return answer;
    }
    answer.hasDuration = true;
    answer.duration = FormatDuration(ic->duration);
    ResetLog();
    return answer;
}

}  // namespace brimsel::probe
