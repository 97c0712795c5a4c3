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
    std::string probeHelperPath;  // brimsel-probe, or empty when probes run the encoder
    int32_t probeThreadCount = 0;  // logical processors; 0: the workers probe between conversions
    int32_t threadCount = 1;  // logical processors - 1, at least 1
};

AppSettings ComputeAppSettings();

// Workers for n logical processors: n - 1, at least 1.
int32_t ThreadCountFor(unsigned processors);

// After extraction: exeDir/ffmpeg when it exists, else "ffmpeg" found on PATH, else exeDir/ffmpeg.
std::string ResolveEncoderPath(const std::string& exeDir);

// brimsel-probe: exeDir/brimsel-probe, else exeDir/../libexec/brimsel/brimsel-probe, else the one
// found on PATH, else empty (probes then run the encoder).
std::string ResolveProbeHelperPath(const std::string& exeDir);

}  // namespace brimsel
