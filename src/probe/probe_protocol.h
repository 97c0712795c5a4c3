#pragma once
// What brimsel-probe and the engine say to each other over the helper's stdin and stdout.
//
// Request: the path's bytes followed by one NUL (a path may hold any other byte, newlines too).
// Answer:  TAG ' ' LENGTH '\n' PAYLOAD, LENGTH being the payload's byte count in decimal.
//   D  the file has a duration; the payload is its text as the encoder's "Duration:" line shows it
//   F  the file cannot be read as media; the payload is the lines the encoder would print, LF-ended
// The helper greets once with kProbeHello before its first answer, so that a helper that cannot
// run at all (a missing library, an incompatible build) is told apart from one that died on a file.
#include <cstddef>
#include <string_view>

namespace brimsel::probe_protocol {

constexpr std::string_view kHello = "brimsel-probe 1\n";
constexpr char kTagDuration = 'D';
constexpr char kTagFailed = 'F';
// An answer's header never needs more than this; anything longer is a broken helper.
constexpr size_t kMaxHeaderBytes = 32;
// Nor does an answer's payload (the helper bounds what it collects well below this).
constexpr size_t kMaxPayloadBytes = 4u << 20;

// The helper's options: its own time limit per file, and the engine's process id, so that it
// can tell when the program that started it is already gone.
constexpr std::string_view kOptionTimeLimitMs = "--time-limit-ms=";
constexpr std::string_view kOptionParent = "--parent=";

}  // namespace brimsel::probe_protocol
