#include "base/file.h"

#include <locale.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/text.h"

namespace nek_cppbase {

void StripTrailingSeparator(std::string& path)
{
    if (!path.empty() && std::strchr(kPathSeparators, path.back()) != nullptr) {
        path.pop_back();
    }
}

int32_t GetFileStat(const std::string& path, FileStat* stat)
{
    std::string copy = path;
    // The root "/" stays itself: stripping it would leave nothing to inspect.
    if (copy.size() > 1) {
        StripTrailingSeparator(copy);
    }
    struct stat info{};
    if (::stat(copy.c_str(), &info) != 0) {
        return -1;
    }
    if (stat != nullptr) {
        stat->isRegularFile = S_ISREG(info.st_mode);
        stat->isDirectory = S_ISDIR(info.st_mode);
        stat->size = static_cast<int64_t>(info.st_size);
        stat->creationTime = static_cast<int64_t>(info.st_ctime);
        stat->modificationTime = static_cast<int64_t>(info.st_mtime);
    }
    return 0;
}

bool IsRegularFile(const std::string& path)
{
    FileStat stat;
    return GetFileStat(path, &stat) == 0 && stat.isRegularFile;
}

int32_t WriteWholeFile(const std::string& path, const std::string& bytes, ErrorInfo* error)
{
    // "e": close-on-exec, so an encoder started meanwhile by another worker never inherits it.
    std::FILE* file = std::fopen(path.c_str(), "wbe");
    if (file == nullptr) {
        if (error != nullptr) {
            error->code = ERR_FILE_OPEN;
            error->message = LastErrorText();
        }
        return -1;
    }
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Buffered bytes may only fail to reach the disk when the file is closed (a full disk),
    // so a failing close is a failed write too.
    bool ok = written == bytes.size();
    if (ok && std::fflush(file) != 0) {
        ok = false;
    }
    if (!ok) {
        std::string message = LastErrorText();
        std::fclose(file);
        if (error != nullptr) {
            error->code = ERR_FILE_WRITE;
            error->message = std::move(message);
        }
        return -1;
    }
    if (std::fclose(file) != 0) {
        if (error != nullptr) {
            error->code = ERR_FILE_WRITE;
            error->message = LastErrorText();
        }
        return -1;
    }
    return 0;
}

namespace {

// Both strerror_r flavours (GNU returns a pointer, XSI fills the buffer).
[[maybe_unused]] const char* ErrorTextFrom(char* result, const char* /*buffer*/)
{
    return result;
}
[[maybe_unused]] const char* ErrorTextFrom(int result, const char* buffer)
{
    return result == 0 ? buffer : "";
}

}  // namespace

std::string LastErrorText()
{
    const int code = errno;
    std::string text = ErrorText(code);
    errno = code;
    return text;
}

std::string ErrorText(int code)
{
    // The text must be English whatever locale the program runs in (Qt sets the user's).
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::string text;
    if (cLocale != static_cast<locale_t>(nullptr)) {
        text = strerror_l(code, cLocale);
    } else {
        char buffer[256] = {};
        text = ErrorTextFrom(strerror_r(code, buffer, sizeof buffer), buffer);
    }
    TrimChars(text, " \r\n\t");
    TrimTrailingDots(text);
    return text;
}

void TrimTrailingDots(std::string& text)
{
    const std::string::size_type last = text.find_last_not_of('.');
    text.erase(last == std::string::npos ? 0 : last + 1);
}

}  // namespace nek_cppbase
