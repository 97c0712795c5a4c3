/*
 * Table tests for the date helpers. FormatLocalTime fills the placeholders of a pattern with
 * zero-padded fields of a local time. MonthFromName turns a three-letter English month
 * abbreviation, in any case, into 1 to 12. GetBuildDateFrom reads year, month and day from the
 * tokens of a date string in any order. GetBuildDate is checked only for returning 0 and values in
 * plausible ranges.
 */
#include "base/date_time.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/test_support.h"

namespace nek_cppbase {
namespace {

TEST(FormatLocalTime, Patterns)
{
    // The instant is built from local calendar fields, so the expected strings hold in any time
    // zone.
    const int64_t time = brimsel::test::LocalTime(2022, 6, 3, 9, 5, 7);
    struct Case {
        const char* pattern;
        const char* expected;
    };
    // The placeholders are YYYY or YY, MM, DD, hh, mm and ss; each is replaced at its first
    // occurrence only, and digits already written are not scanned again.
    const Case cases[] = {
        {"YYYY-MM-DD hh:mm:ss", "2022-06-03 09:05:07"},
        {"YY/MM/DD", "22/06/03"},
        {"YYYY YY", "2022 YY"},            // "YY" only stands in when there is no "YYYY"
        {"hh:mm, hh:mm", "09:05, hh:mm"},  // only the first of each is replaced
        {"MMM", "06M"},                    // digits written never count as a placeholder
        {"[ss]", "[07]"},
        {"no placeholders", "no placeholders"},
        {"yyyy-mm", "yyyy-05"},            // case-sensitive: "mm" is the minute
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatLocalTime(time, c.pattern), c.expected) << c.pattern;
    }
    // A null pattern formats to an empty string.
    EXPECT_EQ(FormatLocalTime(time, nullptr), "");
}

TEST(FormatLocalTime, EndOfYear)
{
    const int64_t time = brimsel::test::LocalTime(1999, 12, 31, 23, 59, 59);
    EXPECT_EQ(FormatLocalTime(time, "YYYY-MM-DD hh:mm:ss"), "1999-12-31 23:59:59");
    // YY keeps the last two digits of the year, so 1999 gives 99.
    EXPECT_EQ(FormatLocalTime(time, "YY"), "99");
}

TEST(MonthFromName, Table)
{
    struct Case {
        const char* name;
        int32_t month;
    };
    // Only an exact three-letter match counts; longer or shorter names, non-ASCII bytes, and empty
    // or null text all give 0.
    const Case cases[] = {
        {"Jan", 1}, {"Feb", 2}, {"Mar", 3}, {"Apr", 4},  {"May", 5},  {"Jun", 6},
        {"Jul", 7}, {"Aug", 8}, {"Sep", 9}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12},
        {"jun", 6}, {"JUN", 6}, {"jUn", 6},
        {"Ju", 0},  {"June", 0}, {"Sept", 0}, {"", 0}, {"J\xC3\xBCn", 0}, {nullptr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MonthFromName(c.name), c.month) << (c.name ? c.name : "(null)");
    }
}

// A four-digit token sets the year, a one- or two-digit token the day, and a month name the month.
// The month is always written, as 0 when no name is known. Year and day keep the caller's values
// unless a number of fitting length appears, and the call returns 0 for every input here.
TEST(GetBuildDateFrom, Table)
{
    struct Case {
        const char* date;
        int32_t year;
        int32_t month;
        int32_t day;
    };
    // -1 marks a field that must keep the caller's value.
    const Case cases[] = {
        {"Jun  3 2022", 2022, 6, 3},
        {"Sep 30 2024", 2024, 9, 30},
        {"Dec 31 1999", 1999, 12, 31},
        {"2022 Jun 3", 2022, 6, 3},           // order does not matter
        {"Foo  3 2022", 2022, 0, 3},          // unknown month
        {"Jun", -1, 6, -1},                   // no numbers: year and day untouched
        {"Jun 123 12345", -1, 6, -1},         // lengths 3 and 5 are ignored
        {"Jan 1 Feb 2 2023", 2023, 2, 2},     // later tokens win
        {"", -1, 0, -1},
        {nullptr, -1, 0, -1},
    };
    for (const Case& c : cases) {
        // Each field starts at -1 so that a field the call left alone shows as -1.
        int32_t year = -1;
        int32_t month = -1;
        int32_t day = -1;
        EXPECT_EQ(GetBuildDateFrom(c.date, year, month, day), 0);
        EXPECT_EQ(year, c.year) << (c.date ? c.date : "(null)");
        EXPECT_EQ(month, c.month) << (c.date ? c.date : "(null)");
        EXPECT_EQ(day, c.day) << (c.date ? c.date : "(null)");
    }
}

TEST(GetBuildDate, MatchesTheCompilersDate)
{
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    EXPECT_EQ(GetBuildDate(year, month, day), 0);
    EXPECT_GE(year, 2022);
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_GE(day, 1);
    EXPECT_LE(day, 31);
}

}  // namespace
}  // namespace nek_cppbase
