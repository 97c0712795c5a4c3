#pragma once
// Reads one file's media information with libavformat, the way the encoder reads an input.
#include <chrono>
#include <string>

namespace brimsel::probe {

struct MediaAnswer {
    bool hasDuration = false;
    std::string duration;  // hh:mm:ss.ff exactly as the encoder's "Duration:" line prints it
    std::string lines;     // otherwise: what the encoder would have printed, LF-ended lines
};

// Routes libav's log into the answer being built; call once before the first ProbeMedia.
void CaptureLibraryLog();

// Gives up on a file (through libavformat's interrupt callback) once timeLimit has passed or
// *cancelled is set (by a signal handler); a read blocked in the kernel is not interrupted.
MediaAnswer ProbeMedia(const std::string& path, std::chrono::milliseconds timeLimit, const volatile int* cancelled);

// The encoder's duration text for a duration in AV_TIME_BASE units.
std::string FormatDuration(int64_t duration);

}  // namespace brimsel::probe
