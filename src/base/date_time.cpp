/*
 * Fills placeholder patterns with local-time digits, and reads the year, month and day back out of
 * a date text. FormatLocalTime copies the pattern and writes zero-padded fields over the first
 * occurrence of each placeholder in place, so the result is as long as the pattern. GetBuildDate
 * passes the compiler's __DATE__ to GetBuildDateFrom. That function splits the text into runs of
 * digits, letters and other characters and hands the last letter run to MonthFromName.
 */
#include "base/date_time.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "base/text.h"

namespace nek_cppbase {

namespace {

// Writes the first `width` characters of the printf-formatted value over the placeholder.
void Overwrite(std::string& copy, std::string::size_type pos, int value, const char* format,
               std::size_t width)
{
    // Sixteen bytes hold any formatted int, so snprintf never truncates here.
    char digits[16];
    std::snprintf(digits, sizeof digits, format, value);
    // Writes at most width characters: a five-digit year under "YYYY" keeps only its first four
    // digits.
    for (std::size_t i = 0; i < width && digits[i] != '\0'; ++i) {
        copy[pos + i] = digits[i];
    }
}

}  // namespace

std::string FormatLocalTime(int64_t time, const char* pattern)
{
    // A null pattern gives an empty string.
    if (pattern == nullptr) {
        return {};
    }
    std::string copy(pattern);
    const std::time_t seconds = static_cast<std::time_t>(time);
    std::tm fields{};
    // A time the calendar cannot hold leaves the pattern as it is rather than inventing a date.
    if (localtime_r(&seconds, &fields) == nullptr) {
        return copy;
    }

    char year[16];
    std::snprintf(year, sizeof year, "%04d", fields.tm_year + 1900);
    // Placeholders are searched case-sensitively in the original pattern, so "MM" (month) and "mm"
    // (minute) are distinct and only the first of each is replaced. "YY" is tried only when there
    // is no "YYYY".
    std::string::size_type pos = FindSubstring(pattern, "YYYY");
    if (pos != npos) {
        Overwrite(copy, pos, fields.tm_year + 1900, "%04d", 4);
    } else if ((pos = FindSubstring(pattern, "YY")) != npos) {
        // The third and fourth digit of the four-digit year.
        copy[pos] = year[2];
        copy[pos + 1] = year[3];
    }

    const struct {
        const char* placeholder;
        int value;
    } twoDigitFields[] = {
        {"MM", fields.tm_mon + 1}, {"DD", fields.tm_mday}, {"hh", fields.tm_hour},
        {"mm", fields.tm_min},     {"ss", fields.tm_sec},
    };
    // tm_mon counts from 0, hence the +1 above; the other fields are used as localtime_r gives
    // them.
    for (const auto& field : twoDigitFields) {
        pos = FindSubstring(pattern, field.placeholder);
        if (pos != npos) {
            Overwrite(copy, pos, field.value, "%02d", 2);
        }
    }
    return copy;
}

int32_t GetBuildDate(int32_t& year, int32_t& month, int32_t& day)
{
    return GetBuildDateFrom(__DATE__, year, month, day);
}

namespace {

enum class CharClass { Digit, Letter, Other };

CharClass Classify(char c)
{
    if (c >= '0' && c <= '9') {
        return CharClass::Digit;
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        return CharClass::Letter;
    }
    return CharClass::Other;
}

}  // namespace

// An empty or null text sets month to 0 and leaves year and day as they were.
int32_t GetBuildDateFrom(const char* dateString, int32_t& year, int32_t& month, int32_t& day)
{
    if (dateString == nullptr || dateString[0] == '\0') {
        month = 0;
        return 0;
    }
    std::string monthToken;
    std::string::size_type runStart = 0;
    CharClass runClass = Classify(dateString[0]);
    // The terminating NUL is walked too: as an "other" character it ends the last run.
    for (std::string::size_type i = 1;; ++i) {
        const CharClass current = Classify(dateString[i]);
        if (current != runClass || dateString[i] == '\0') {
            const std::string_view run(dateString + runStart, i - runStart);
            if (runClass == CharClass::Letter) {
                monthToken.assign(run);
            } else if (runClass == CharClass::Digit && run.size() <= 4) {
                int32_t value = 0;
                for (char c : run) {
                    value = value * 10 + (c - '0');
                }
                if (run.size() == 4) {
                    year = value;
                } else if (run.size() != 3) {
                    day = value;
                }
            }
            runStart = i;
            runClass = current;
        }
        if (dateString[i] == '\0') {
            break;
        }
    }
    // month is written on every non-empty input: 0 when no letter run names a month.
    month = MonthFromName(monthToken.c_str());
    return 0;
}

int32_t MonthFromName(const char* name)
{
    static constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    if (name == nullptr) {
        return 0;
    }
    for (int32_t index = 0; index < 12; ++index) {
        const char* entry = kMonths[index];
        std::size_t i = 0;
        // Only name's letters are upper-cased; the loop stops at the first mismatch or at the end
        // of either string.
        for (; entry[i] != '\0' && name[i] != '\0'; ++i) {
            char c = name[i];
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
            if (c != entry[i]) {
                break;
            }
        }
        // Both strings must end together, so "January" or "Ja" matches nothing.
        if (entry[i] == '\0' && name[i] == '\0') {
            return index + 1;
        }
    }
    return 0;
}

}  // namespace nek_cppbase
