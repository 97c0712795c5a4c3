#include "engine/app_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/date_time.h"

namespace brimsel {

namespace {

constexpr const char* kEncoderFileName = "ffmpeg";
constexpr const char* kProbeHelperFileName = "brimsel-probe";
constexpr const char* kLibexecSubdir = "libexec/brimsel";

std::string ReadModulePath()
{
    // /proc/self/exe names the running program; grow past 4096 bytes rather than cut it.
    for (size_t capacity = 4096; capacity <= 1u << 20; capacity *= 4) {
        std::vector<char> buffer(capacity);
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
    }
    return {};
}

// On POSIX a backslash is an ordinary file-name character, so only '/' separates here:
// splitting at a backslash would put the encoder into some other directory.
std::string DirectoryOfModule(const std::string& modulePath)
{
    const std::string::size_type slash = modulePath.rfind('/');
    if (modulePath.empty() || slash == std::string::npos) {
        return ".";
    }
    return modulePath.substr(0, slash);  // "" for a program in "/": exeDir + "/ffmpeg" still holds
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The first absolute PATH entry that holds an executable of this name.
std::string SearchPath(const char* fileName)
{
    std::string searchPath;
    if (const char* path = std::getenv("PATH")) {
        searchPath = path;
    } else {
        const size_t length = confstr(_CS_PATH, nullptr, 0);
        if (length > 0) {
            std::vector<char> buffer(length);
            confstr(_CS_PATH, buffer.data(), buffer.size());
            searchPath = buffer.data();
        }
    }
    std::string::size_type start = 0;
    while (start <= searchPath.size()) {
        std::string::size_type end = searchPath.find(':', start);
        if (end == std::string::npos) {
            end = searchPath.size();
        }
        const std::string directory = searchPath.substr(start, end - start);
        // Empty and relative entries mean the current directory, which for a desktop
        // program is wherever it was started from: never take an encoder from there.
        if (!directory.empty() && directory.front() == '/') {
            std::string candidate = directory;
            if (candidate.back() != '/') {
                candidate += '/';
            }
            candidate += fileName;
            if (IsExecutableFile(candidate)) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

int32_t ThreadCountFor(unsigned processors)
{
    return processors >= 2 ? static_cast<int32_t>(processors - 1) : 1;
}

AppSettings ComputeAppSettings()
{
    AppSettings settings;

    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    nek_cppbase::GetBuildDate(year, month, day);
    wchar_t date[32] = {};
    std::swprintf(date, sizeof date / sizeof date[0], L"%04d%02d%02d", year, month, day);
    settings.buildDate = date;
    settings.version = L"01.02." + settings.buildDate;
    settings.appId = L"Brimsel." + settings.version;

    settings.threadCount = ThreadCountFor(std::thread::hardware_concurrency());
    settings.probeThreadCount = std::max(1u, std::thread::hardware_concurrency());

    settings.modulePath = ReadModulePath();
    settings.exeDir = DirectoryOfModule(settings.modulePath);
    settings.encoderPath = settings.exeDir + "/" + kEncoderFileName;
    settings.probeHelperPath = ResolveProbeHelperPath(settings.exeDir);
    return settings;
}

std::string ResolveEncoderPath(const std::string& exeDir)
{
    const std::string besideProgram = exeDir + "/" + kEncoderFileName;
    if (IsExecutableFile(besideProgram)) {
        return besideProgram;
    }
    std::string onPath = SearchPath(kEncoderFileName);
    if (!onPath.empty()) {
        return onPath;
    }
    return besideProgram;
}

std::string ResolveProbeHelperPath(const std::string& exeDir)
{
    // Beside the program in the build tree and in a plain copy; under libexec when installed.
    for (const std::string& candidate :
         {exeDir + "/" + kProbeHelperFileName, exeDir + "/../" + kLibexecSubdir + "/" + kProbeHelperFileName}) {
        if (IsExecutableFile(candidate)) {
            return candidate;
        }
    }
    return SearchPath(kProbeHelperFileName);
}

}  // namespace brimsel
