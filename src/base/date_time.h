#pragma once
// Local-time formatting with placeholder patterns and the build date.
#include <cstdint>
#include <string>

namespace nek_cppbase {

// Replaces the first "YYYY" (else "YY"), "MM", "DD", "hh", "mm", "ss" of pattern
// with the local-time fields of time (seconds since 1970 UTC).
std::string FormatLocalTime(int64_t time, const char* pattern);

// Year, month and day of __DATE__ at build time. Always returns 0; month is
// always written, year and day only when the string holds such numbers.
int32_t GetBuildDate(int32_t& year, int32_t& month, int32_t& day);
// The same, for any date string of the form "Mmm dd yyyy".
int32_t GetBuildDateFrom(const char* dateString, int32_t& year, int32_t& month, int32_t& day);

// "Jan".."Dec" (ASCII case ignored) to 1..12; 0 for null or no match.
int32_t MonthFromName(const char* name);

}  // namespace nek_cppbase
