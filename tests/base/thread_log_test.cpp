/*
 * Checks the header that thread logging puts before each message, first through
 * FormatThreadLogHeader on a table of cases, then through CNekThread::Log writing to captured
 * standard error. Both tests build the timestamp with LocalTime, so the date and time in the
 * expected header are the very values given.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "support/test_support.h"

#include "base/thread.h"

namespace nek_cppbase {
namespace {

TEST(FormatThreadLogHeader, Layout)
{
    const int64_t t = brimsel::test::LocalTime(2022, 6, 3, 10, 20, 30);
    struct Case {
        const char* name;
        uint16_t millis;
        const char* path;
        int32_t line;
        uint32_t level;
        int32_t code;
        const char* expected;
    };
    // Layout: date, time, three-digit milliseconds, the name after the last '/' right-aligned in
    // or cut to 14 bytes, line, a blank before Lvl only below level 10, then code. Worked:
    // thread.cpp is 10 bytes, so 4 blanks lead; twenty_characters.cpp keeps twenty_charact; the
    // last path ends in 12 letters, a 3-byte character and .cpp, and a cut at 14 would split that
    // character, so only the 12 letters stay, behind 2 blanks.
    const Case cases[] = {
        {"ten-character name is right-aligned, one-digit level gets a blank", 45,
         "/src/base/thread.cpp", 12, 3, 7, "<20220603 102030.045,    thread.cpp,12, Lvl=3>7: "},
        {"two-digit level has no blank", 45, "/src/base/thread.cpp", 12, 12, 7,
         "<20220603 102030.045,    thread.cpp,12,Lvl=12>7: "},
        {"level 9 is the last with a blank", 0, "a.cpp", 1, 9, 0,
         "<20220603 102030.000,         a.cpp,1, Lvl=9>0: "},
        {"level 10 is the first without", 999, "a.cpp", 1, 10, -3,
         "<20220603 102030.999,         a.cpp,1,Lvl=10>-3: "},
        {"long names keep their first 14 characters", 1, "/x/twenty_characters.cpp", 5, 0,
         0, "<20220603 102030.001,twenty_charact,5, Lvl=0>0: "},
        {"a backslash is part of the name here", 1, "C:\\x\\twenty_characters.cpp", 5, 0,
         0, "<20220603 102030.001,C:\\x\\twenty_ch,5, Lvl=0>0: "},
        {"exactly 14 characters", 1, "fourteen_c.cpp", 5, 0, 0,
         "<20220603 102030.001,fourteen_c.cpp,5, Lvl=0>0: "},
        {"a path ending in a separator has an empty name", 1, "/src/", 5, 0, 0,
         "<20220603 102030.001,              ,5, Lvl=0>0: "},
        {"no path", 1, nullptr, -1, 0, 0, "<20220603 102030.001,              ,-1, Lvl=0>0: "},
        {"a cut never splits a UTF-8 character", 1,
         "/abcdefghijkl\xE4\xB8\xAD.cpp", 5, 0, 0,
         "<20220603 102030.001,  abcdefghijkl,5, Lvl=0>0: "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatThreadLogHeader(t, c.millis, c.path, c.line, c.level, c.code), c.expected)
            << c.name;
    }
}

TEST(CNekThreadLog, WritesHeaderAndMessageToStandardError)
{
    CNekThread thread;
    const int64_t t = brimsel::test::LocalTime(2022, 6, 3, 10, 20, 30);

    testing::internal::CaptureStderr();
    // The format already ends in a newline and the output holds exactly one.
    thread.Log(t, 45, "/src/base/thread.cpp", 12, 3, 7, 0, "job %d: %s\n", 4, "done");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "<20220603 102030.045,    thread.cpp,12, Lvl=3>7: job 4: done\n");

    testing::internal::CaptureStderr();
    // A null format writes only a newline, with no header at all.
    thread.Log(t, 45, "x.cpp", 1, 1, 0, 0, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n");

    // Zero time means "now": the header then carries this year, not 1970.
    testing::internal::CaptureStderr();
    thread.Log(0, 0, "x.cpp", 1, 1, 0, 0, "now");
    const std::string now = testing::internal::GetCapturedStderr();
    // Only the length is compared because the current time changes between runs; the reference has
    // no trailing newline, so this also requires that Log adds none after a message that lacks
    // one.
    EXPECT_EQ(now.size(), std::string("<20220603 102030.045,         x.cpp,1, Lvl=1>0: now").size());
    // Position 0 holds '<', so characters 1 to 4 are the year.
    EXPECT_NE(now.substr(1, 4), "1970") << now;
}

}  // namespace
}  // namespace nek_cppbase
