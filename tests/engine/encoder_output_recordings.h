/*
 * Holds verbatim captures of the encoder's console output as string_view constants, for tests of
 * code that reads progress and outcome from that text. Each recording of a successful run is
 * paired with a label and the duration its "Duration:" line carries, and all of them are gathered
 * in kSucceededRecordings so a test can loop over every release at once. Between them the
 * recordings cover what a reader has to cope with: "kB" against "KiB", a "frame=" prefix and
 * "Lsize=" on video, time=N/A or a negative time before the first packet, a trailing " elapsed="
 * field, and the final statistics line printed either after or before the last progress line. The
 * two failure recordings stay outside the array because their runs do not succeed; one still
 * prints full statistics before its error lines, the other says so only on its last line. Being
 * inline constexpr in a header, every including test refers to the same objects with no separate
 * definition.
 */
#pragma once
// The encoder's console output of a conversion, as different releases print it.
// Line ends are exact: progress lines end with CR, the last one with LF.
#include <string_view>

namespace brimsel::test {

// One successful-run case; every field refers to string literals, so the struct stays a literal
// type and kSucceededRecordings can be constexpr.
struct EncoderRecording {
    // A human-readable label for the case, pointing at a string literal with static lifetime.
    const char* name;
    // Exactly the characters after "Duration: " up to the comma, e.g. "00:00:03.00" for the audio
    // recordings; in the video recordings the last progress time, 00:00:02.01, runs 0.01 s past
    // the 00:00:02.00 given here, so a fraction taken as time over duration can exceed 1.
    std::string_view duration;  // what the "Duration:" line holds
    // The full console text of the run; progress updates are separated by CR alone, so splitting
    // only on LF joins all of a run's progress updates, and the LF-ended lines around them, into
    // one line.
    std::string_view output;
};

// 5.1 (Debian 12): "kB", the final statistics line last.
inline constexpr std::string_view kRelease51Audio =
    "Guessed Channel Layout for Input Stream #0.0 : mono\n"
    "Input #0, wav, from 'in.wav':\n"
    "  Metadata:\n"
    "    encoder         : Lavf59.27.100\n"
    "  Duration: 00:00:03.00, bitrate: 705 kb/s\n"
    "  Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, mono, s16, 705 kb/s\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (pcm_s16le (native) -> mp3 (libmp3lame))\n"
    "Press [q] to stop, [?] for help\n"
    "Output #0, mp3, to 'out.mp3':\n"
    "  Metadata:\n"
    "    TSSE            : Lavf59.27.100\n"
    "  Stream #0:0: Audio: mp3, 44100 Hz, mono, s16p\n"
    "    Metadata:\n"
    "      encoder         : Lavc59.37.100 libmp3lame\n"
    "size=       0kB time=00:00:00.00 bitrate=N/A speed=N/A    \r"
    "size=      12kB time=00:00:01.52 bitrate=  64.7kbits/s speed=3.01x    \r"
    "size=      24kB time=00:00:03.00 bitrate=  65.1kbits/s speed= 157x    \n"
    "video:0kB audio:24kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 0.936430%\n";

// 5.1 video: "frame=" in front, "Lsize=" on the last line, and the negative time
// printed before the first packet.
inline constexpr std::string_view kRelease51Video =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n"
    "  Metadata:\n"
    "    major_brand     : isom\n"
    "  Duration: 00:00:02.00, start: 0.000000, bitrate: 104 kb/s\n"
    "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 160x120, 25 kb/s, 10 fps\n"
    "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 69 kb/s (default)\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (h264 (native) -> h264 (libx264))\n"
    "  Stream #0:1 -> #0:1 (aac (native) -> vorbis (libvorbis))\n"
    "Press [q] to stop, [?] for help\n"
    "[libx264 @ 0x5631b9ba6ec0] using SAR=1/1\n"
    "Output #0, matroska, to 'out.mkv':\n"
    "  Stream #0:0(und): Video: h264 (H264 / 0x34363248), yuv420p(progressive), 160x120, q=2-31, 10 fps, 1k tbn (default)\n"
    "frame=    0 fps=0.0 q=0.0 size=       0kB time=-577014:32:22.77 bitrate=  -0.0kbits/s speed=N/A    \r"
    "frame=   10 fps=0.0 q=28.0 size=       4kB time=00:00:00.90 bitrate=  36.4kbits/s speed=1.8x    \r"
    "frame=   20 fps=0.0 q=-1.0 Lsize=      15kB time=00:00:02.01 bitrate=  61.4kbits/s speed=  19x    \n"
    "video:6kB audio:4kB subtitle:0kB other streams:0kB global headers:3kB muxing overhead: 48.341003%\n"
    "[libx264 @ 0x5631b9ba6ec0] frame I:1     Avg QP:18.00  size:  2105\n"
    "[libx264 @ 0x5631b9ba6ec0] kb/s:23.23\n";

// 6.1: time=N/A before the first packet; the final statistics line carries the
// output's prefix and comes before the last progress line.
inline constexpr std::string_view kRelease61Audio =
    "Input #0, wav, from 'in.wav':\n"
    "  Metadata:\n"
    "    encoder         : Lavf60.16.100\n"
    "  Duration: 00:00:03.00, bitrate: 705 kb/s\n"
    "  Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, 1 channels, s16, 705 kb/s\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (pcm_s16le (native) -> mp3 (libmp3lame))\n"
    "Press [q] to stop, [?] for help\n"
    "Output #0, mp3, to 'out.mp3':\n"
    "  Metadata:\n"
    "    TSSE            : Lavf60.16.100\n"
    "  Stream #0:0: Audio: mp3, 44100 Hz, mono, s16p\n"
    "    Metadata:\n"
    "      encoder         : Lavc60.31.102 libmp3lame\n"
    "size=       0kB time=N/A bitrate=N/A speed=N/A    \r"
    "size=      12kB time=00:00:01.52 bitrate=  64.7kbits/s speed=3.01x    \r"
    "[out#0/mp3 @ 0x55d1c8e0a7c0] video:0kB audio:24kB subtitle:0kB other streams:0kB global headers:0kB "
    "muxing overhead: 0.936430%\n"
    "size=      24kB time=00:00:03.00 bitrate=  65.1kbits/s speed= 157x    \n";

// 7.1 (Debian 13): as 6.1, with "KiB".
inline constexpr std::string_view kRelease71Audio =
    "Input #0, wav, from 'in.wav':\n"
    "  Metadata:\n"
    "    encoder         : Lavf61.7.100\n"
    "  Duration: 00:00:03.00, bitrate: 705 kb/s\n"
    "  Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, mono, s16, 705 kb/s\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (pcm_s16le (native) -> mp3 (libmp3lame))\n"
    "Press [q] to stop, [?] for help\n"
    "Output #0, mp3, to 'out.mp3':\n"
    "  Metadata:\n"
    "    TSSE            : Lavf61.7.100\n"
    "  Stream #0:0: Audio: mp3, 44100 Hz, mono, s16p\n"
    "      Metadata:\n"
    "        encoder         : Lavc61.19.100 libmp3lame\n"
    "size=       0KiB time=N/A bitrate=N/A speed=N/A    \r"
    "size=      12KiB time=00:00:01.52 bitrate=  64.7kbits/s speed=3.01x    \r"
    "[out#0/mp3 @ 0x5592f5bd3f40] video:0KiB audio:24KiB subtitle:0KiB other streams:0KiB global headers:0KiB "
    "muxing overhead: 0.936430%\n"
    "size=      24KiB time=00:00:03.00 bitrate=  65.1kbits/s speed= 157x    \n";

// 8.0: as 7.x, with " elapsed=" at the end of every progress line; a video target.
inline constexpr std::string_view kRelease80Video =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n"
    "  Duration: 00:00:02.00, start: 0.000000, bitrate: 104 kb/s\n"
    "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 160x120, 25 kb/s, 10 fps\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (h264 (native) -> h264 (libx264))\n"
    "Press [q] to stop, [?] for help\n"
    "Output #0, matroska, to 'out.mkv':\n"
    "  Stream #0:0(und): Video: h264 (H264 / 0x34363248), yuv420p(progressive), 160x120, q=2-31, 10 fps, 1k tbn\n"
    "frame=    0 fps=0.0 q=0.0 size=       0KiB time=N/A bitrate=N/A speed=N/A elapsed=0:00:00.50    \r"
    "frame=   10 fps=0.0 q=28.0 size=       4KiB time=00:00:00.90 bitrate=  36.4kbits/s speed=1.8x "
    "elapsed=0:00:00.50    \r"
    "[out#0/matroska @ 0x5592f5bd3f40] video:6KiB audio:0KiB subtitle:0KiB other streams:0KiB global "
    "headers:3KiB muxing overhead: 48.341003%\n"
    "frame=   20 fps=0.0 q=-1.0 Lsize=      15KiB time=00:00:02.01 bitrate=  61.4kbits/s speed=  19x "
    "elapsed=0:00:00.10    \n"
    "[libx264 @ 0x5592f5bd3f40] kb/s:23.23\n";

// Five cases in release order; each entry's duration is copied from the "Duration:" line of the
// recording it names, so changing a recording's duration means changing it here too.
inline constexpr EncoderRecording kSucceededRecordings[] = {
    {"release 5.1 audio", "00:00:03.00", kRelease51Audio},
    {"release 5.1 video", "00:00:02.00", kRelease51Video},
    {"release 6.1 audio", "00:00:03.00", kRelease61Audio},
    {"release 7.1 audio", "00:00:03.00", kRelease71Audio},
    {"release 8.0 video", "00:00:02.00", kRelease80Video},
};

// 5.1 writing to a full disk: the final statistics still appear, followed by the
// encoder's own verdict.
inline constexpr std::string_view kRelease51DiskFull =
    "Input #0, wav, from 'in.wav':\n"
    "  Duration: 00:01:00.00, bitrate: 705 kb/s\n"
    "Output #0, wav, to '/dev/full':\n"
    "size=       2kB time=00:00:00.02 bitrate= 732.5kbits/s speed=N/A    \r"
    "av_interleaved_write_frame(): No space left on device\n"
    "Error writing trailer of /dev/full: No space left on device\n"
    "size=     256kB time=00:00:02.97 bitrate= 705.8kbits/s speed= 934x    \n"
    "video:0kB audio:256kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 0.029755%\n"
    "Error closing file /dev/full: No space left on device\n"
    "Conversion failed!\n";

// 7.1 failing after the final statistics: only the last line says so.
inline constexpr std::string_view kRelease71FailedAfterStats =
    "  Duration: 00:00:03.00, bitrate: 705 kb/s\n"
    "size=      12KiB time=00:00:01.52 bitrate=  64.7kbits/s speed=3.01x    \r"
    "[out#0/mp3 @ 0x5592f5bd3f40] video:0KiB audio:24KiB subtitle:0KiB other streams:0KiB global headers:0KiB "
    "muxing overhead: 0.936430%\n"
    "size=      24KiB time=00:00:03.00 bitrate=  65.1kbits/s speed= 157x    \n"
    "Conversion failed!\n";

}  // namespace brimsel::test
