/*
 * Checks that the failure-reason code turns both the encoder's last printed lines and errno values
 * into the same short reason constants. The first test runs recorded tails through
 * ReasonFromEncoderOutput and expects a known reason, the last meaningful line as it stands, or an
 * empty string. The second test checks that errno values from the program's own file steps map
 * onto those same constants, and that an errno with no constant gives the system's own message
 * text.
 */
#include "engine/failure_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace brimsel {
namespace {

// One recorded failure: a label for the message, the lines the encoder printed last, and the
// reason expected from them.
struct Recording {
    const char* name;
    std::vector<std::string> tail;  // the last lines the encoder (5.1) printed, recorded from real runs
    // The expected wide reason; an empty string means no reason is to be found.
    std::wstring reason;
};

// The cases show that a path prefix such as "nodir/x.mp3: " does not hide the error behind it,
// that a reason printed before the final statistics still wins (the disk-full case), that a
// trailing "size=" progress line is passed over so the unknown failure reports the aac line above
// it, and that the program's own notice lines and an empty tail both give no reason.
TEST(FailureReasonTest, RecordedEncoderFailuresGiveAShortReason) {
    const std::vector<Recording> cases = {
        {"converting an mp3 to mp3 into its own folder",
         {"  Stream #0:0: Audio: mp3, 44100 Hz, mono, fltp, 64 kb/s", "Output a3.mp3 same as Input #0 - exiting",
          "FFmpeg cannot edit existing files in-place."},
         kReasonSameAsInput},
        {"a video without sound to mp3",
         {"      encoder         : Lavc59.37.100 libx264", "Output #0, mp3, to 'v.mp3':",
          "Output file #0 does not contain any stream"},
         kReasonNoStream},
        {"output folder missing",
         {"  Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, mono, s16, 705 kb/s",
          "nodir/x.mp3: No such file or directory"},
         kReasonNotFound},
        {"output folder read-only", {"ro/x.mp3: Permission denied"}, kReasonPermissionDenied},
        {"read-only file system", {"mnt/z.mp3: Read-only file system"}, kReasonReadOnly},
        {"disk full mid-write (5.1 still prints its statistics and exits 0)",
         {"size=       0kB time=00:00:00.00 bitrate=N/A speed=   0x    Error writing trailer of mnt/y.mp3: No space "
          "left on device",
          "size=     235kB time=00:00:30.01 bitrate=  64.1kbits/s speed= 110x    ",
          "video:0kB audio:235kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 0.094455%",
          "Error closing file mnt/y.mp3: No space left on device"},
         kReasonDiskFull},
        {"mid target: no muxer in this build",
         {"[NULL @ 0x560e4e7a13c0] Unable to find a suitable output format for 'x.mid'", "x.mid: Invalid argument"},
         kReasonFormatUnavailable},
        {"rmvb target", {"[NULL @ 0x55efc2a534c0] Unable to find a suitable output format for 'x.rmvb'",
                          "x.rmvb: Invalid argument"},
         kReasonFormatUnavailable},
        {"unknown format name", {"[NULL @ 0x556c6af7e3c0] Requested output format 'nosuchfmt' is not a suitable output format",
                                 "q.mp3: Invalid argument"},
         kReasonFormatUnavailable},
        {"unknown encoder", {"Unknown encoder 'nosuch'"}, kReasonFormatUnavailable},
        {"codec the container cannot hold",
         {"Could not write header for output file #0 (incorrect codec parameters ?): Invalid argument",
          "Error initializing output stream 0:0 -- ", "Conversion failed!"},
         kReasonFormatUnavailable},
        {"not a media file",
         {"[mov,mp4,m4a,3gp,3g2,mj2 @ 0x561cd2449880] moov atom not found",
          "fake.mp4: Invalid data found when processing input"},
         kReasonNotMedia},
        {"input gone", {"nofile.wav: No such file or directory"}, kReasonNotFound},
        {"existing output without -y",
         {"File 'x0.mp3' already exists. Overwrite? [y/N] Not overwriting - exiting"}, kReasonOutputExists},
        {"unknown failure: the last line as it stands",
         {"Press [q] to stop, [?] for help", "[aac @ 0x1] Too many bits 8832.000000 > 6144 per frame requested",
          "size=       1kB time=00:00:00.10 bitrate=  64.0kbits/s speed= 1x    "},
         L"[aac @ 0x1] Too many bits 8832.000000 > 6144 per frame requested"},
        {"our own lines are no reason", {"提示: 2026-01-01 00:00:00 转换错误，已终止"}, L""},
        {"nothing printed", {}, L""},
    };
    // Appending c.name to the failure message names the case that failed, since all cases run
    // inside one test.
    for (const Recording& c : cases) EXPECT_EQ(ReasonFromEncoderOutput(c.tail), c.reason) << c.name;
}

TEST(FailureReasonTest, SystemErrorsOfOurOwnStepsReadTheSame) {
    EXPECT_EQ(ReasonFromErrno(EACCES), kReasonPermissionDenied);
    // ENOTDIR reads as not found, the same as a missing output folder reported by the encoder.
    EXPECT_EQ(ReasonFromErrno(ENOTDIR), kReasonNotFound);
    EXPECT_EQ(ReasonFromErrno(ENOSPC), kReasonDiskFull);
    EXPECT_EQ(ReasonFromErrno(EROFS), kReasonReadOnly);
    // EEXIST reads the same as the encoder refusing to overwrite an existing output.
    EXPECT_EQ(ReasonFromErrno(EEXIST), kReasonOutputExists);
    // EXDEV has no reason constant, so its text is expected to be the system's own message for
    // that errno.
    EXPECT_EQ(ReasonFromErrno(EXDEV), L"Invalid cross-device link");
}

}  // namespace
}  // namespace brimsel
