#pragma once
// Process-wide settings computed once at start-up.
#include <cstdint>
#include <string>

namespace brimsel {

struct AppSettings {
    std::wstring buildDate;   // "YYYYMMDD"
    std::wstring version;     // "01.02." + buildDate
    std::wstring appId;       // "Brimsel." + version
    std::string modulePath;   // the running executable
    std::string exeDir;       // its directory, no trailing separator
    std::string encoderPath;  // exeDir + "/ffmpeg" until ResolveEncoderPath
    int32_t threadCount = 1;  // logical processors - 1, at least 1
};

AppSettings ComputeAppSettings();

// Workers for n logical processors: n - 1, at least 1.
int32_t ThreadCountFor(unsigned processors);

// After extraction: exeDir/ffmpeg when it exists, else "ffmpeg" found on PATH, else exeDir/ffmpeg.
std::string ResolveEncoderPath(const std::string& exeDir);

}  // namespace brimsel
