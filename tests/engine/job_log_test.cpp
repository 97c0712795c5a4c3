// The bounded job log and the notifications that carry only its new lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/job_log.h"

namespace brimsel {
namespace {

std::string Line(size_t i) { return "line " + std::to_string(i); }

TEST(JobLog, KeepsTheFirstAndTheMostRecentLinesAndSaysHowManyWereLeftOut) {
    JobLog log;
    const size_t total = kLogHeadLines + kLogTailLines + 5;
    for (size_t i = 0; i < total; ++i) log.push_back(Line(i));
    ASSERT_EQ(log.size(), kLogHeadLines + 1 + kLogTailLines);
    EXPECT_EQ(log.omitted(), 5u);
    EXPECT_EQ(log[0], Line(0));
    EXPECT_EQ(log[kLogHeadLines - 1], Line(kLogHeadLines - 1));
    const std::string& marker = log[kLogHeadLines];
    EXPECT_EQ(marker.rfind("提示: ", 0), 0u);
    EXPECT_NE(marker.find("省略了5行"), std::string::npos) << marker;
    EXPECT_EQ(log[kLogHeadLines + 1], Line(kLogHeadLines + 5));
    EXPECT_EQ(log.back(), Line(total - 1));
    size_t seen = 0;
    for (const std::string& line : log) seen += line.empty() ? 0 : 1;
    EXPECT_EQ(seen, log.size());
}

TEST(JobLog, OverlongLinesAreCutAndHugeLinesCannotExceedTheByteBound) {
    JobLog log;
    // A multi-byte character straddles the cut: the line stays valid UTF-8.
    std::string longLine(kLogLineBytes - 4, 'x');
    for (int i = 0; i < 100; ++i) longLine += "\xE5\xBE\xAE";
    log.push_back(longLine);
    ASSERT_LE(log[0].size(), kLogLineBytes);
    EXPECT_EQ(log[0].substr(log[0].size() - 3), "\xE2\x80\xA6");
    EXPECT_NE(static_cast<unsigned char>(log[0][log[0].size() - 4]) & 0xC0, 0x80u);

    JobLog huge;
    for (int i = 0; i < 2000; ++i) huge.push_back(std::string(kLogLineBytes, 'y'));
    size_t bytes = 0;
    for (const std::string& line : huge) bytes += line.size();
    EXPECT_LE(bytes, kLogHeadBytes + kLogTailBytes + 2 * kLogLineBytes);
    EXPECT_GT(huge.omitted(), 0u);
}

// The receiver (the table's row) must end up with exactly the sender's (the worker's) log,
// whatever the bursts between two notifications, including bursts far beyond the bound.
TEST(JobLog, AppendingTheNewLinesMirrorsTheSendersLog) {
    const std::vector<size_t> bursts = {0, 3, 990, 1, 20, 5000, 12000, 2, 25000, 7, 0, 10000, 10001};
    JobLog sender{"queued"};
    JobLog receiver = sender;
    sender.MarkAllSent();
    size_t next = 0;
    for (size_t burst : bursts) {
        SCOPED_TRACE("burst of " + std::to_string(burst));
        for (size_t i = 0; i < burst; ++i) sender.push_back(Line(next++));
        const JobLog fresh = sender.TakeNew();
        EXPECT_LE(fresh.size(), kLogHeadLines + kLogTailLines + 1);
        receiver.Append(fresh);
        ASSERT_EQ(receiver.size(), sender.size());
        EXPECT_EQ(receiver.omitted(), sender.omitted());
        for (size_t i = 0; i < sender.size(); ++i) {
            if (i == kLogHeadLines && sender.omitted() > 0) continue;  // the marker's time stamp may differ
            ASSERT_EQ(receiver[i], sender[i]) << i;
        }
        EXPECT_TRUE(sender.TakeNew().empty());
    }
}

TEST(JobLog, NewLinesOfAShortLogAreThoseSinceTheLastCopy) {
    JobLog log{"a", "b"};
    log.MarkAllSent();
    log.push_back("c");
    log.push_back("d");
    EXPECT_EQ(log.TakeNew(), (std::vector<std::string>{"c", "d"}));
    log.push_back("e");
    EXPECT_EQ(log.TakeNew(), (std::vector<std::string>{"e"}));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    JobLog moved = std::move(log);
    EXPECT_TRUE(log.empty());  // NOLINT: a moved-from log is empty, not half a log
    EXPECT_EQ(moved.size(), 5u);
}

}  // namespace
}  // namespace brimsel
