/*
 * Builds CNekThread diagnostic entries and writes them to standard error. Log packs its variable
 * arguments for LogV, and LogV substitutes the current time when both time fields are zero.
 * FormatThreadLogHeader then produces the fixed-layout header from local time, a padded file name,
 * line, level and code, after which vfprintf prints the message itself.
 */
#include <cstdio>
#include <ctime>
#include <string>

#include "base/text.h"
#include "base/thread.h"

namespace nek_cppbase {

namespace {

constexpr std::size_t kFileNameWidth = 14;

// The file name right-aligned in a fixed field, so that entries line up.
std::string FileNameField(const char* sourcePath)
{
    std::string directory;
    std::string name;
    SplitDirAndName(std::string(sourcePath != nullptr ? sourcePath : ""), directory, name);
    if (name.size() > kFileNameWidth) {
        // Names longer than 14 bytes keep their first 14 bytes, or fewer if byte 14 is a UTF-8
        // continuation byte, so the field never ends inside a character.
        std::size_t cut = kFileNameWidth;
        // Never split a UTF-8 sequence: back off to the start of the cut character.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name.erase(cut);
    }
    // Shorter names are left-padded; for example, "thread.cpp" (10 bytes) gets 4 blanks.
    return std::string(kFileNameWidth - name.size(), ' ') + name;
}

}  // namespace

std::string FormatThreadLogHeader(int64_t seconds, uint16_t millis, const char* sourcePath,
                                  int32_t line, uint32_t level, int32_t code)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm fields{};
    // localtime_r fills a tm owned by the caller, so threads logging at the same time do not share
    // localtime's static result.
    localtime_r(&time, &fields);
    std::string timeText;
    FormatString(timeText, "%04d%02d%02d %02d%02d%02d.%03d", fields.tm_year + 1900,
                 fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
                 static_cast<int>(millis));
    const std::string fileName = FileNameField(sourcePath);
    // One blank before a one-digit level keeps the headers in columns.
    const char* format = level <= 9 ? "<%s,%s,%d, Lvl=%u>%d: " : "<%s,%s,%d,Lvl=%u>%d: ";
    std::string header;
    FormatString(header, format, timeText.c_str(), fileName.c_str(), line, level, code);
    return header;
}

void CNekThread::Log(int64_t seconds, uint16_t millis, const char* sourcePath, int32_t line,
                     uint32_t level, int32_t code, int32_t reserved, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogV(seconds, millis, sourcePath, line, level, code, reserved, format, args);
    va_end(args);
}

void CNekThread::LogV(int64_t seconds, uint16_t millis, const char* sourcePath, int32_t line,
                      uint32_t level, int32_t code, int32_t /*reserved*/, const char* format,
                      va_list args)
{
    // A null format writes only a newline, with no header.
    if (format == nullptr) {
        std::fputs("\n", stderr);
        return;
    }
    if (seconds == 0 && millis == 0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        seconds = static_cast<int64_t>(now.tv_sec);
        // Nanoseconds are truncated to whole milliseconds; for example, 45999999 ns gives 45.
        // Because of the 0/0 test, an entry stamped exactly at the epoch is also logged as now.
        millis = static_cast<uint16_t>(now.tv_nsec / 1000000);
    }
    const std::string header =
        FormatThreadLogHeader(seconds, millis, sourcePath, line, level, code);
    std::fputs(header.c_str(), stderr);
    std::vfprintf(stderr, format, args);
}

}  // namespace nek_cppbase
