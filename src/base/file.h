#pragma once
// Inspecting and writing files, and the text of the last system error.
#include <cstdint>
#include <string>

namespace nek_cppbase {

struct FileStat {
    bool isRegularFile = false;
    bool isDirectory = false;
    int64_t size = 0;
    int64_t creationTime = 0;      // seconds since 1970 UTC (status-change time on POSIX)
    int64_t modificationTime = 0;  // seconds since 1970 UTC
};

constexpr int32_t ERR_FILE_OPEN = -3086;
constexpr int32_t ERR_FILE_WRITE = -3073;

struct ErrorInfo {
    int32_t code = 0;
    std::string message;
};

// Removes one trailing '/' or '\'.
void StripTrailingSeparator(std::string& path);
// 0 on success (stat is filled when given), -1 on failure.
int32_t GetFileStat(const std::string& path, FileStat* stat);
bool IsRegularFile(const std::string& path);
// Creates or truncates path and writes bytes. 0 on success, -1 on failure.
int32_t WriteWholeFile(const std::string& path, const std::string& bytes, ErrorInfo* error);
// strerror(errno), trimmed of blanks and trailing dots. Call right after the failing call.
std::string LastErrorText();
// The same text for a given errno value.
std::string ErrorText(int code);
void TrimTrailingDots(std::string& text);

}  // namespace nek_cppbase
