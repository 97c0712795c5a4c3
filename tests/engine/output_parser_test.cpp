/*
 * Tests for the parser that turns an encoder's streamed text into a job's log, duration, progress
 * percentage and notifications. OnEncoderOutput takes each chunk, joins it with held-back text,
 * splits it into lines and logs them. It reads the first Duration line, appends kSuffix and a
 * percentage to progress lines, and posts copies of the task to the sink. It throttles progress
 * posts by a hand-moved clock and ends the run when a stop is requested or the running flag drops
 * to zero. FinishEncoderOutput treats the held-back text as a last line. ParserRun bundles the
 * state one run shares; recorded and live encoder outputs, plus a job table, check whole runs.
 */
#include "engine/output_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/job_table.h"
#include "engine/notify.h"
#include "engine/targets.h"
#include "encoder_output_recordings.h"
#include "support/test_support.h"

namespace brimsel {
namespace {

using test::EncoderRecording;

// Progress lines are logged with this suffix and the percentage appended.
const std::string kSuffix = "\t转换进度=";

class RecordingSink : public ITaskNotifySink {
public:
    // Each post stores a copy of the task as it was at that moment, so later changes to run.task
    // do not alter it.
    void PostTaskNotify(std::unique_ptr<ConvertTask> task) override { posted.push_back(*task); }
    std::vector<ConvertTask> posted;
};

// One conversion run of job 7 with a fake clock that the test moves by hand.
struct ParserRun {
    // The run starts Running with one earlier log line, so tests can tell which lines are new; id
    // 7 is the id the stop tests request.
    ParserRun() {
        task.id = 7;
        task.convertRequested = 1;
        task.convertState = Running;
        task.logLines.push_back("before the run");
        // The clock counts microseconds: adding 600'000 and then 400'000 makes one second.
        context.clock = [this] { return now; };
    }

    // Feeds text in chunks of the given sizes, cycling through them.
    int32_t Feed(std::string_view text, const std::vector<size_t>& sizes = {SIZE_MAX}) {
        // Chunk sizes repeat cyclically; for example sizes {1, 2} on 5 bytes give chunks of 1, 2,
        // 1 and 1. The default feeds the whole text at once, and empty text makes no call.
        size_t next = 0;
        while (!text.empty()) {
            const size_t n = std::min(sizes[next++ % sizes.size()], text.size());
            const int32_t rc = OnEncoderOutput(context, text.substr(0, n));
            // The first non-zero return, such as kOutputStop, ends feeding and is passed on.
            if (rc != 0) return rc;
            text.remove_prefix(n);
        }
        return 0;
    }

    void FeedDuration(const std::string& duration) {
        // A Duration line shaped as the encoder prints it, ending in a line feed so it is handled
        // at once.
        ASSERT_EQ(Feed("  Duration: " + duration + ", start: 0.000000, bitrate: 705 kb/s\n"), 0);
    }

    JobTable table;
    RecordingSink sink;
    std::atomic<int32_t> running{1};
    ConvertTask task;
    // The fake clock starts at 50 seconds rather than 0.
    int64_t now = 50'000'000;
    // The context refers to the members above, so it is declared last and the ParserRun must stay
    // where it was built.
    EncoderOutputContext context{running, table, sink, task};
};

std::string ProgressLine(const std::string& time) {
    // Ends in a carriage return, as the encoder rewrites its progress line in place.
    return "size=      12kB time=" + time + " bitrate=  64.7kbits/s speed=3.01x    \r";
}

// Hours, minutes and seconds become milliseconds and the fraction digits are added as an integer,
// so ".12" adds 12. A minus sign applies to the hours alone: -577014 × 3'600'000 + 32 × 60'000 +
// 22'000 + 77. Too few or too many colon fields, or a missing or doubled dot, give the two
// sentinels.
TEST(ParseClockTime, ReadsTheEncodersClockTexts) {
    const struct {
        const char* text;
        int64_t expected;
    } cases[] = {
        {"00:00:04.00", 4'000},
        {"00:03:25.12", 205'012},  // fraction digits added as they stand
        {"120:00:00.00", 432'000'000},
        {" 00:00:01.50", 1'050},
        {"00:00:1x.5", 1'005},  // digits up to the first other byte
        {"-577014:32:22.77", -2'077'248'457'923},
        {"N/A", kParseNotThreeParts},
        {"", kParseNotThreeParts},
        {"1:2", kParseNotThreeParts},
        {"1:2:3:4.5", kParseNotThreeParts},
        {"00:00:04", kParseNoFraction},
        {"00:00:04.00.5", kParseNoFraction},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseClockTime(c.text), c.expected) << c.text;
}

// Here the fraction is scaled as a decimal: ".12" gives 120 and ".5" gives 500. Digits past the
// third are dropped, so ".2345" gives 234, and an empty fraction adds 0.
TEST(ClockTimeMilliseconds, ScalesTheFractionToRealMilliseconds) {
    const struct {
        const char* text;
        int64_t expected;
    } cases[] = {
        {"00:03:25.12", 205'120},
        {"00:00:00.5", 500},
        {"00:00:01.38", 1'380},
        {"00:00:01.2345", 1'234},
        {"01:00:00.", 3'600'000},
        {"N/A", kParseNotThreeParts},
        {"00:00:04", kParseNoFraction},
    };
    for (const auto& c : cases) EXPECT_EQ(ClockTimeMilliseconds(c.text), c.expected) << c.text;
}

// Over-long fields must keep their sign instead of wrapping around.
TEST(ParseClockTime, AbsurdlyLongFieldsDoNotOverflow) {
    EXPECT_GT(ParseClockTime("99999999999999999999999:99999999999999999999:99999999999999999999.99999999999"), 0);
    EXPECT_LT(ParseClockTime("-99999999999999999999999:00:00.00"), 0);
}

// The text after "Duration:" is taken up to the comma, with blanks, tabs and carriage returns
// trimmed. N/A, a missing comma or a missing value give an empty string.
TEST(FindDurationText, TakesTheTextBeforeTheComma) {
    const struct {
        const char* line;
        const char* expected;
    } cases[] = {
        {"  Duration: 00:03:25.12, start: 0.000000, bitrate: 320 kb/s", "00:03:25.12"},
        {"  Duration: 00:00:03.00, bitrate: 705 kb/s", "00:00:03.00"},
        {"Duration:\t00:00:01.00\r ,", "00:00:01.00"},
        {"  Duration: 120:00:00.00, start: 0.0", "120:00:00.00"},
        {"  Duration: N/A, bitrate: N/A", ""},
        {"  Duration: 00:03:25.12", ""},  // no comma
        {"  Duration:", ""},
        {"Duration", ""},
        {"  Stream #0:0: Audio: mp3, 44100 Hz", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FindDurationText(c.line), c.expected) << c.line;
}

// Microsecond units, but only whole milliseconds are ever returned.
TEST(MonotonicMicroseconds, NeverDecreasesAndCountsMilliseconds) {
    int64_t last = MonotonicMicroseconds();
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = MonotonicMicroseconds();
        EXPECT_GE(now, last);
        EXPECT_EQ(now % 1000, 0);
        last = now;
    }
}

// "\r\n" ends one line, and a lone "\r" or "\n" also ends one. Empty lines are dropped, and the
// unfinished "five" waits in pendingText.
TEST(OnEncoderOutputLines, EndAtCrLfOrCrLf) {
    ParserRun run;
    ASSERT_EQ(run.Feed("one\ntwo\r\nthree\rfour\n\n\r\r\nfive"), 0);
    EXPECT_EQ(run.task.logLines, (std::vector<std::string>{"before the run", "one", "two", "three", "four"}));
    EXPECT_EQ(run.context.pendingText, "five");
}

// The carriage return ends the line at once, and the line feed that opens the next chunk must not
// make an empty line.
TEST(OnEncoderOutputLines, CrAtTheEndOfAChunkAndLfAtTheStartOfTheNext) {
    ParserRun run;
    ASSERT_EQ(run.Feed("line one\r"), 0);
    EXPECT_TRUE(run.context.pendingText.empty());
    ASSERT_EQ(run.Feed("\nline two\n"), 0);
    EXPECT_EQ(run.task.logLines, (std::vector<std::string>{"before the run", "line one", "line two"}));
}

// The first half is held unlogged until its carriage return arrives; 12.34 s of a 100 s run then
// shows as 12.3%.
TEST(OnEncoderOutputLines, ProgressLineSplitOverTwoChunksIsParsedOnce) {
    ParserRun run;
    run.FeedDuration("00:01:40.00");
    const size_t logged = run.task.logLines.size();
    const size_t posted = run.sink.posted.size();
    ASSERT_EQ(run.Feed("size=      12kB time=00:00:"), 0);
    EXPECT_EQ(run.task.logLines.size(), logged);
    EXPECT_TRUE(run.task.progressText.empty());
    ASSERT_EQ(run.Feed("12.34 bitrate=  64.7kbits/s speed=3.01x    \r"), 0);
    ASSERT_EQ(run.task.logLines.size(), logged + 1);
    EXPECT_EQ(run.task.logLines.back(),
              "size=      12kB time=00:00:12.34 bitrate=  64.7kbits/s speed=3.01x    " + kSuffix + "12.3%");
    EXPECT_EQ(run.task.progressText, L"12.3%");
    EXPECT_EQ(run.sink.posted.size(), posted + 1);
}

// Line splitting must not depend on where chunk borders fall.
TEST(OnEncoderOutputLines, ByteByByteGivesTheSameResultAsOneChunk) {
    for (const EncoderRecording& recording : test::kSucceededRecordings) {
        SCOPED_TRACE(recording.name);
        ParserRun whole;
        ParserRun bytes;
        ASSERT_EQ(whole.Feed(recording.output), 0);
        ASSERT_EQ(bytes.Feed(recording.output, {1}), 0);
        EXPECT_EQ(bytes.task.logLines, whole.task.logLines);
        EXPECT_EQ(bytes.task.progressText, whole.task.progressText);
        EXPECT_EQ(bytes.task.durationText, whole.task.durationText);
        EXPECT_EQ(bytes.task.convertState, whole.task.convertState);
        EXPECT_EQ(bytes.sink.posted.size(), whole.sink.posted.size());
    }
}

// 24 × 64 KiB of text without a line end gives 1.5 MiB. The held text stays within 1 MiB, and
// exactly one overlong line is logged.
TEST(OnEncoderOutputLines, TextWithoutLineEndsStaysBounded) {
    ParserRun run;
    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 24; ++i) ASSERT_EQ(run.Feed(block), 0);
    EXPECT_LE(run.context.pendingText.size(), size_t{1} << 20);
    ASSERT_EQ(run.task.logLines.size(), 2u);
    // The overlong line is kept, cut to the log's line bound.
    EXPECT_LE(run.task.logLines.back().size(), kLogLineBytes);
    EXPECT_GT(run.task.logLines.back().size(), kLogLineBytes / 2);
}

// Invalid bytes become U+FFFD, whose UTF-8 form is EF BF BD.
TEST(OnEncoderOutputLines, InvalidUtf8IsLoggedWithReplacementCharacters) {
    ParserRun run;
    ASSERT_EQ(run.Feed("bad \xff\xfe bytes\n"), 0);
    ASSERT_EQ(run.task.logLines.size(), 2u);
    const std::string& line = run.task.logLines.back();
    EXPECT_EQ(line.rfind("bad ", 0), 0u);
    EXPECT_NE(line.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(line.find('\xff'), std::string::npos);
}

// A line holding the two marker characters together is dropped whole. Its duration, progress and
// statistics are ignored, and nothing is posted.
TEST(OnEncoderOutputFilter, LinesWithTheMarkerAreNeitherLoggedNorParsed) {
    ParserRun run;
    // The duration inside a marked line is not taken, so the real one can still be read next.
    ASSERT_EQ(run.Feed("  Duration: 00:01:40.00, 微信, bitrate: 1 kb/s\n"), 0);
    EXPECT_TRUE(run.context.runDuration.empty());
    run.FeedDuration("00:01:40.00");
    const std::vector<std::string> logBefore = run.task.logLines;
    const size_t posted = run.sink.posted.size();

    ASSERT_EQ(run.Feed("size= 1kB time=00:00:50.00 bitrate= 1kbits/s speed=1x 微信\r"), 0);
    ASSERT_EQ(run.Feed("video:0kB audio:24kB subtitle:0kB 微信\n"), 0);
    ASSERT_EQ(run.Feed("扫码关注微信公众号\n"), 0);
    EXPECT_EQ(run.task.logLines, logBefore);
    EXPECT_TRUE(run.task.progressText.empty());
    EXPECT_EQ(run.task.convertState, Running);
    EXPECT_EQ(run.sink.posted.size(), posted);

    ASSERT_EQ(run.Feed("微 and 信 apart\n"), 0);
    EXPECT_EQ(run.task.logLines.back(), "微 and 信 apart");
}

// A percentage appears only when both times parse, the time is not negative and the duration is
// not zero. For example, 0.88 s of 4.00 s gives 22.0%, and 5.25 s of 10.5 s gives 50.0%.
TEST(OnEncoderOutputProgress, PercentageOfThisRunsDuration) {
    const struct {
        const char* duration;
        const char* time;
        const wchar_t* expected;  // empty: no percentage
    } cases[] = {
        // Fractions count as hundredths of a second on both sides.
        {"00:01:40.00", "00:00:12.34", L"12.3%"},
        {"00:00:04.00", "00:00:00.88", L"22.0%"},
        {"00:00:04.00", "00:00:01.38", L"34.5%"},
        {"00:03:25.12", "00:01:42.56", L"50.0%"},
        {"00:00:10.5", "00:00:05.25", L"50.0%"},
        {"00:00:10.00", "00:00:05.00", L"50.0%"},
        {"120:00:00.00", "60:00:00.00", L"50.0%"},
        {"00:00:10.00", "00:00:00.00", L"0.0%"},
        {"00:00:10.00", "N/A", L""},
        {"00:00:10.00", "-577014:32:22.77", L""},
        {"00:00:00.00", "00:00:01.00", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.duration) + " / " + c.time);
        ParserRun run;
        run.FeedDuration(c.duration);
        ASSERT_EQ(run.Feed(ProgressLine(c.time)), 0);
        EXPECT_EQ(run.task.progressText, c.expected);
        const std::string expectedSuffix =
            *c.expected ? kSuffix + nek_cppbase::WideToAnsi(c.expected) : std::string();
        // The logged line is the progress line without its carriage return, plus the suffix when
        // there is a percentage.
        EXPECT_EQ(run.task.logLines.back(), ProgressLine(c.time).substr(0, ProgressLine(c.time).size() - 1) +
                                                expectedSuffix);
    }
}

// An unparsable time keeps the last percentage and logs its line without a suffix.
TEST(OnEncoderOutputProgress, UnparsableTimeKeepsTheLastPercentage) {
    ParserRun run;
    run.FeedDuration("00:01:40.00");
    ASSERT_EQ(run.Feed(ProgressLine("00:00:12.34")), 0);
    ASSERT_EQ(run.Feed("size=N/A time=N/A bitrate=N/A speed=N/A    \r"), 0);
    EXPECT_EQ(run.task.progressText, L"12.3%");
    EXPECT_EQ(run.task.logLines.back(), "size=N/A time=N/A bitrate=N/A speed=N/A    ");
}

// Before any duration is known, progress lines are only logged: no suffix, no percentage and no
// post.
TEST(OnEncoderOutputProgress, LinesBeforeTheDurationAreOnlyLogged) {
    ParserRun run;
    ASSERT_EQ(run.Feed(ProgressLine("00:00:12.34")), 0);
    EXPECT_EQ(run.task.logLines.size(), 2u);
    EXPECT_EQ(run.task.logLines.back().find(kSuffix), std::string::npos);
    EXPECT_TRUE(run.task.progressText.empty());
    EXPECT_EQ(run.task.convertState, Running);
    EXPECT_TRUE(run.sink.posted.empty());

    run.FeedDuration("00:01:40.00");
    ASSERT_EQ(run.sink.posted.size(), 1u);  // the duration is never held back
    EXPECT_EQ(run.sink.posted.back().durationText, L"00:01:40.00");
    run.FeedDuration("00:00:05.00");  // a second Duration line is only logged
    EXPECT_EQ(run.context.runDuration, "00:01:40.00");
}

// The first progress line posts at once, even though the Duration post came at the same clock
// reading.
TEST(OnEncoderOutputProgress, AtMostOneProgressNotificationPerSecond) {
    ParserRun run;
    run.FeedDuration("00:01:40.00");
    ASSERT_EQ(run.sink.posted.size(), 1u);

    ASSERT_EQ(run.Feed(ProgressLine("00:00:10.00")), 0);
    ASSERT_EQ(run.sink.posted.size(), 2u);
    EXPECT_EQ(run.sink.posted.back().progressText, L"10.0%");

    // 0.6 s after the last post the line is held back from the sink, though the task and its log
    // already carry 20%.
    run.now += 600'000;
    ASSERT_EQ(run.Feed(ProgressLine("00:00:20.00")), 0);
    EXPECT_EQ(run.sink.posted.size(), 2u);
    EXPECT_EQ(run.task.progressText, L"20.0%");
    EXPECT_EQ(run.task.logLines.back().substr(run.task.logLines.back().size() - 5), "20.0%");

    run.now += 400'000;  // one second after the last post
    ASSERT_EQ(run.Feed(ProgressLine("00:00:30.00")), 0);
    ASSERT_EQ(run.sink.posted.size(), 3u);
    EXPECT_EQ(run.sink.posted.back().progressText, L"30.0%");
    // A notification carries the lines new since the previous one: the held-back 20% line too.
    ASSERT_EQ(run.sink.posted.back().logLines.size(), 2u);
    EXPECT_NE(run.sink.posted.back().logLines[0].find("20.0%"), std::string::npos);

    // The final statistics are never held back.
    ASSERT_EQ(run.Feed("video:0kB audio:24kB subtitle:0kB other streams:0kB muxing overhead: 0.9%\n"), 0);
    ASSERT_EQ(run.sink.posted.size(), 4u);
    EXPECT_EQ(run.sink.posted.back().convertState, Running);  // the verdict waits for the encoder to exit
    EXPECT_EQ(run.sink.posted.back().progressText, L"100%");
}

TEST(OnEncoderOutputStop, StopRequestOrClosingEndsTheRun) {
    enum class Cause { Request, Closing };
    // For both causes, even an empty chunk returns kOutputStop. One notice line is logged, the
    // percentage is cleared, and exactly one post carries that line.
    for (Cause cause : {Cause::Request, Cause::Closing}) {
        for (bool silenceTick : {false, true}) {
            SCOPED_TRACE(std::string(cause == Cause::Request ? "request" : "closing") +
                         (silenceTick ? ", empty chunk" : ", output chunk"));
            ParserRun run;
            run.FeedDuration("00:01:40.00");
            // Only this job's id is removed from stopIds, so id 8 must remain.
            run.table.stopIds.insert(8);  // another job's request stays
            if (cause == Cause::Request) run.table.stopIds.insert(run.task.id);
            if (cause == Cause::Closing) run.running = 0;
            const size_t logged = run.task.logLines.size();
            const size_t posted = run.sink.posted.size();

            // An empty chunk stands for a tick on which the encoder printed nothing.
            const std::string chunk = silenceTick ? std::string() : ProgressLine("00:00:50.00");
            EXPECT_EQ(OnEncoderOutput(run.context, chunk), kOutputStop);

            ASSERT_EQ(run.task.logLines.size(), logged + 1);
            const std::string& last = run.task.logLines.back();
            EXPECT_EQ(last.rfind("提示: ", 0), 0u);
            EXPECT_EQ(last.substr(last.size() - std::string(" 用户已停止转换.").size()), " 用户已停止转换.");
            EXPECT_TRUE(run.task.progressText.empty());
            ASSERT_EQ(run.sink.posted.size(), posted + 1);
            EXPECT_EQ(run.sink.posted.back().logLines.back(), last);
            EXPECT_EQ(run.table.stopIds, (std::set<int32_t>{8}));
        }
    }
}

TEST(OnEncoderOutputStop, SilenceTickWithoutStopChangesNothing) {
    ParserRun run;
    ASSERT_EQ(run.Feed("partial line"), 0);
    // Without a stop, an empty chunk leaves the held partial line and the sink untouched.
    EXPECT_EQ(OnEncoderOutput(run.context, {}), 0);
    EXPECT_EQ(run.task.logLines.size(), 1u);
    EXPECT_EQ(run.context.pendingText, "partial line");
    EXPECT_TRUE(run.sink.posted.empty());
}

// The unterminated statistics line counts only once FinishEncoderOutput handles the held text. A
// zero running flag at that point does not undo the result, and a second call logs nothing.
TEST(FinishEncoderOutput, HandlesALastLineWithoutLineEndAndNoStop) {
    ParserRun run;
    run.FeedDuration("00:00:03.00");
    ASSERT_EQ(run.Feed("video:0kB audio:24kB subtitle:0kB other streams:0kB muxing overhead: 0.9%"), 0);
    EXPECT_FALSE(run.context.finalStatsSeen);
    run.running = 0;  // closing after the run ended: the result stands
    FinishEncoderOutput(run.context);
    EXPECT_TRUE(run.context.finalStatsSeen);
    EXPECT_EQ(run.task.progressText, L"100%");
    EXPECT_TRUE(run.context.pendingText.empty());
    const size_t logged = run.task.logLines.size();
    FinishEncoderOutput(run.context);
    EXPECT_EQ(run.task.logLines.size(), logged);
}

// Mostly prime sizes, so line ends fall at many different chunk offsets.
std::vector<size_t> OddChunkSizes() { return {1, 2, 3, 5, 7, 13, 31, 97, 211}; }

// Each recording, fed in 1023-byte and in odd chunks, must end with the statistics seen, 100%, the
// recorded duration and nothing held back. Its last post must still say Running.
TEST(OnEncoderOutputReleases, EveryRecordedReleaseEndsSucceeded) {
    for (const EncoderRecording& recording : test::kSucceededRecordings) {
        for (const std::vector<size_t>& sizes : {std::vector<size_t>{1023}, OddChunkSizes()}) {
            SCOPED_TRACE(std::string(recording.name) + (sizes.size() == 1 ? ", 1023-byte chunks" : ", odd chunks"));
            ParserRun run;
            ASSERT_EQ(run.Feed(recording.output, sizes), 0);
            EXPECT_TRUE(run.context.finalStatsSeen);
            EXPECT_EQ(run.task.progressText, L"100%");
            EXPECT_EQ(run.task.durationText, nek_cppbase::AnsiToWide(recording.duration));
            EXPECT_TRUE(run.context.pendingText.empty());
            ASSERT_FALSE(run.sink.posted.empty());
            EXPECT_EQ(run.sink.posted.back().progressText, L"100%");
            EXPECT_EQ(run.sink.posted.back().convertState, Running);

            int statsLines = 0;
            for (const std::string& line : run.task.logLines) {
                // A "-" right after the suffix would mean a negative percentage had been logged.
                EXPECT_EQ(line.find(kSuffix + "-"), std::string::npos) << line;
                if (line.find("video:") != std::string::npos) {
                    ++statsLines;
                    // "100%" is 4 bytes, so the line must end in exactly the suffix followed by
                    // 100%.
                    EXPECT_EQ(line.substr(line.size() - kSuffix.size() - 4), kSuffix + "100%");
                }
            }
            EXPECT_EQ(statsLines, 1);
        }
    }
}

// In this recording a progress line follows the statistics; it is logged without a suffix and the
// percentage stays 100%.
TEST(OnEncoderOutputReleases, ProgressAfterTheFinalStatisticsIsOnlyLogged) {
    ParserRun run;
    ASSERT_EQ(run.Feed(test::kRelease71Audio, {1023}), 0);
    EXPECT_EQ(run.task.logLines.back(), "size=      24KiB time=00:00:03.00 bitrate=  65.1kbits/s speed= 157x    ");
    EXPECT_EQ(run.task.progressText, L"100%");
}

// After an encoder-reported failure the percentage is not 100% and the last line is the failure
// line. The posts are the Duration post plus the counts listed, and no post says Succeeded.
TEST(OnEncoderOutputReleases, EncoderReportedFailureIsNoSuccess) {
    const struct {
        const char* name;
        std::string_view output;
        size_t postsAfterDuration;
    } cases[] = {
        {"5.1 full disk", test::kRelease51DiskFull, 1},  // one progress line posted
        {"7.1 failure after the final statistics", test::kRelease71FailedAfterStats, 3},  // progress, 100%, revert
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParserRun run;
        ASSERT_EQ(run.Feed(c.output, {1023}), 0);
        EXPECT_TRUE(run.context.encoderFailureSeen);
        EXPECT_NE(run.task.progressText, L"100%");
        EXPECT_EQ(run.task.logLines.back(), "Conversion failed!");
        EXPECT_EQ(run.sink.posted.size(), 1 + c.postsAfterDuration);
        EXPECT_NE(run.sink.posted.back().convertState, Succeeded);
    }
}

// The encoder on this machine, whatever its release.
class RealEncoderOutput : public ::testing::Test {
protected:
    // Runs the command, feeds its output in 1023-byte chunks and keeps it to print when an
    // expectation fails.
    void Convert(const std::vector<std::string>& argv) {
        std::string output;
        test::RunCommand(argv, &output);
        ASSERT_FALSE(output.empty());
        ASSERT_EQ(run.Feed(output, {1023}), 0) << output;
        recorded = output;
    }

    test::TempDir dir;
    ParserRun run;
    std::string recorded;
};

TEST_F(RealEncoderOutput, AudioConversionSucceeds) {
    ASSERT_TRUE(test::GenerateTone(dir.file("in.wav"), 3));
    Convert({"ffmpeg", "-hide_banner", "-nostdin", "-i", dir.file("in.wav"), "-y", dir.file("out.mp3")});
    EXPECT_TRUE(run.context.finalStatsSeen) << recorded;
    EXPECT_EQ(run.task.progressText, L"100%");
    EXPECT_EQ(run.task.durationText, L"00:00:03.00");
}

TEST_F(RealEncoderOutput, VideoConversionSucceeds) {
    ASSERT_TRUE(test::GenerateVideo(dir.file("in.mp4"), 2));
    Convert({"ffmpeg", "-hide_banner", "-nostdin", "-i", dir.file("in.mp4"), "-y", dir.file("out.mkv")});
    EXPECT_TRUE(run.context.finalStatsSeen) << recorded;
    EXPECT_EQ(run.task.progressText, L"100%");
    for (const std::string& line : run.task.logLines) EXPECT_EQ(line.find(kSuffix + "-"), std::string::npos);
}

TEST_F(RealEncoderOutput, FullDiskIsNoSuccess) {
    // Writes to /dev/full fail for lack of space, so the encoder cannot finish.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    ASSERT_TRUE(test::GenerateTone(dir.file("in.wav"), 60));
    Convert({"ffmpeg", "-hide_banner", "-nostdin", "-i", dir.file("in.wav"), "-f", "wav", "-y", "/dev/full"});
    EXPECT_NE(run.task.convertState, Succeeded) << recorded;
    EXPECT_NE(run.task.progressText, L"100%");
}

// Whatever the encoder prints while it runs, its row can neither be queued again nor show a
// verdict: a second encoder on the same job would write the same output at the same time.
TEST(OnEncoderOutputReleases, ARunningJobIsNeverQueuedTwice) {
    // Every notification posted during the run is merged back, and the row is then offered to
    // StartSelected and StartAll. ClaimNextJob must still find nothing, because the row keeps its
    // Running state.
    for (std::string_view output : {test::kRelease71FailedAfterStats, test::kRelease51DiskFull, test::kRelease51Audio}) {
        ParserRun run;
        const int row = run.table.AddJobs({L"/m/in.wav"});
        ConvertTask claimed;
        // The row is marked Probed first, since the claim below must yield a Convert step.
        run.table.EditRow(row, [](ConvertTask& t) { t.probeState = Probed; });
        run.table.StartAll({DefaultTemplateForTarget(0), L"", L"mp3"});
        ASSERT_EQ(run.table.ClaimNextJob(claimed), StepKind::Convert);
        run.task = claimed;
        ASSERT_EQ(run.Feed(output, {97}), 0);
        ASSERT_FALSE(run.sink.posted.empty());
        for (const ConvertTask& posted : run.sink.posted) {
            EXPECT_EQ(posted.convertState, Running);
            run.table.MergeNotification(posted);
            run.table.StartSelected({row}, {DefaultTemplateForTarget(0), L"", L"mp3"});
            run.table.StartAll({DefaultTemplateForTarget(0), L"", L"mp3"});
            ConvertTask again;
            EXPECT_EQ(run.table.ClaimNextJob(again), StepKind::None);
        }
    }
}

}  // namespace
}  // namespace brimsel

namespace brimsel {
namespace {

// A line is final statistics only when video:, audio: and subtitle: come in that order with sizes
// such as 0kB or 24KiB, optionally after a bracketed prefix. Title tags, missing numbers, other
// orders and empty lines do not count.
TEST(IsFinalStatisticsLine, RecognisedByItsShapeNotByItsWords) {
    const struct {
        const char* line;
        bool final;
    } cases[] = {
        {"video:0kB audio:157kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 0.14%", true},
        {"[out#0/mp3 @ 0x55d1c8e0a7c0] video:0KiB audio:24KiB subtitle:0KiB other streams:0KiB", true},
        {"video:6kB audio:4kB subtitle:0kB", true},
        // A title tag quoting the words, as the encoder prints the input's and the output's metadata.
        {"    title           : video: audio: subtitle:", false},
        {"      title           : video:1kB audio:2kB subtitle:3kB", false},
        {"Stream #0:0: Audio: mp3, 44100 Hz, video: audio: subtitle:", false},
        {"video: audio: subtitle:", false},
        {"video:kB audio:1kB subtitle:0kB", false},
        {"audio:24kB video:0kB subtitle:0kB", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsFinalStatisticsLine(c.line), c.final) << c.line;
}

// A metadata title quoting the three words must not mark completion, so the next progress line
// still gives 10.0%.
TEST(OnEncoderOutputReleases, MetadataQuotingTheStatisticsWordsIsNoCompletion) {
    ParserRun run;
    run.FeedDuration("00:01:40.00");
    ASSERT_EQ(run.Feed("Output #0, mp3, to '/tmp/x.mp3':\n  Metadata:\n"
                       "    title           : video: audio: subtitle:\n"),
              0);
    ASSERT_EQ(run.Feed(ProgressLine("00:00:10.00")), 0);
    EXPECT_FALSE(run.context.finalStatsSeen);
    EXPECT_EQ(run.task.progressText, L"10.0%");
}

}  // namespace
}  // namespace brimsel
