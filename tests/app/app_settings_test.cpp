/*
 * Checks the startup settings: the worker count taken from the processor count, the version
 * strings and paths built from the running program, and how ResolveEncoderPath picks the encoder.
 * The encoder tests build a temporary tree with program, bin and other folders and place shell
 * scripts named ffmpeg in it with chosen permissions. They set PATH and the working directory
 * through scope guards that restore the old values on exit.
 */
#include "engine/app_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace brimsel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteTextFile;

// One worker fewer than the processors, but at least one: 0 and 1 processors both give 1, and 8
// give 7.
TEST(AppSettings, ThreadCountLeavesOneProcessorFree)
{
    const struct {
        unsigned processors;
        int32_t workers;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {8, 7}, {64, 63}};
    for (const auto& c : cases) {
        EXPECT_EQ(ThreadCountFor(c.processors), c.workers) << c.processors << " processors";
    }
}

TEST(AppSettings, ComputedFromTheRunningProgram)
{
    const AppSettings settings = ComputeAppSettings();

    ASSERT_EQ(settings.buildDate.size(), 8u);
    for (const wchar_t c : settings.buildDate) {
        EXPECT_TRUE(std::iswdigit(c));
    }
    EXPECT_GE(std::stoi(settings.buildDate.substr(0, 4)), 2022);
    // Version and app id are both built from buildDate, so a wrong date fails all three checks.
    EXPECT_EQ(settings.version, L"01.02." + settings.buildDate);
    EXPECT_EQ(settings.appId, L"Brimsel." + settings.version);

    // modulePath must be the resolved path of this test binary, and exeDir its folder, since the
    // binary is named app_tests.
    EXPECT_EQ(settings.modulePath, fs::canonical("/proc/self/exe").string());
    EXPECT_EQ(settings.exeDir + "/app_tests", settings.modulePath);
    EXPECT_EQ(settings.encoderPath, settings.exeDir + "/ffmpeg");
    EXPECT_EQ(settings.threadCount, ThreadCountFor(std::thread::hardware_concurrency()));
}

// Sets an environment variable (or unsets it, for nullopt) for one scope.
class ScopedEnv {
public:
    // The old value is saved before the change so that the destructor can restore it. A variable
    // that was unset stays nullopt and is unset again.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        Set(value);
    }
    ~ScopedEnv() { Set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Set(const std::optional<std::string>& value)
    {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // Only the pointer is kept, so the name must outlive the guard, as the string literals passed
    // here do.
    const char* name_;
    std::optional<std::string> old_;
};

class ScopedCurrentDir {
public:
    // The old directory is read before the change and put back when the guard leaves scope.
    explicit ScopedCurrentDir(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCurrentDir() { fs::current_path(old_); }
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    fs::path old_;
};

void MakeFakeEncoder(const std::string& path, bool executable)
{
    // The script exits at once; only its mode decides whether the search may use it.
    WriteTextFile(path, "#!/bin/sh\nexit 0\n");
    // 0755 makes the script executable for everyone, and 0644 for no one.
    fs::permissions(path, fs::perms(executable ? 0755 : 0644));
}

struct EncoderLayout {
    TempDir root;
    // Members are initialised in declaration order, so root exists before these paths are taken
    // from it.
    std::string exeDir = root.file("program");
    std::string pathDir = root.file("bin");
    std::string otherDir = root.file("other");
    EncoderLayout()
    {
        fs::create_directory(exeDir);
        fs::create_directory(pathDir);
        fs::create_directory(otherDir);
    }
};

TEST(AppSettings, EncoderBesideTheProgramComesFirst)
{
    EncoderLayout layout;
    // Both places hold an executable encoder, and the one beside the program must win over PATH.
    MakeFakeEncoder(layout.exeDir + "/ffmpeg", true);
    MakeFakeEncoder(layout.pathDir + "/ffmpeg", true);
    ScopedEnv path("PATH", layout.pathDir);

    EXPECT_EQ(ResolveEncoderPath(layout.exeDir), layout.exeDir + "/ffmpeg");
}

TEST(AppSettings, EncoderOnPathWhenNoneUsableBesideTheProgram)
{
    const struct {
        const char* name;
        void (*prepare)(const std::string& besideProgram);
    } cases[] = {
        {"missing", [](const std::string&) {}},
        {"not executable", [](const std::string& p) { MakeFakeEncoder(p, false); }},
        {"directory", [](const std::string& p) { fs::create_directory(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EncoderLayout layout;
        c.prepare(layout.exeDir + "/ffmpeg");
        MakeFakeEncoder(layout.pathDir + "/ffmpeg", true);
        MakeFakeEncoder(layout.otherDir + "/ffmpeg", false);
        // Entries without a usable encoder are passed over; the first usable one wins.
        ScopedEnv path("PATH", layout.root.file("absent") + ":" + layout.otherDir + ":" +
                                   layout.pathDir + "/:" + layout.exeDir);

        EXPECT_EQ(ResolveEncoderPath(layout.exeDir), layout.pathDir + "/ffmpeg");
    }
}

TEST(AppSettings, EncoderPathFallsBackBesideTheProgram)
{
    EncoderLayout layout;
    MakeFakeEncoder(layout.otherDir + "/ffmpeg", false);
    {
        // Neither the empty entry between the colons nor the absent folder yields an encoder, so
        // the result is exeDir's path, although no encoder lies there.
        ScopedEnv path("PATH", layout.otherDir + "::" + layout.root.file("absent"));
        EXPECT_EQ(ResolveEncoderPath(layout.exeDir), layout.exeDir + "/ffmpeg");
    }
    // Empty and relative entries would mean the directory the program was started from:
    // an encoder lying there is never picked up.
    MakeFakeEncoder(layout.pathDir + "/ffmpeg", true);
    // The working directory is bin itself, so "", ":", ".", "./" and "../bin" would all reach the
    // executable encoder there if taken as written.
    ScopedCurrentDir cwd(layout.pathDir);
    for (const char* entries : {"", ":", ".", "./", "bin", "../bin"}) {
        SCOPED_TRACE(entries);
        ScopedEnv path("PATH", std::string(entries));
        EXPECT_EQ(ResolveEncoderPath(layout.exeDir), layout.exeDir + "/ffmpeg");
    }
}

TEST(AppSettings, UnsetPathSearchesTheSystemDefault)
{
    EncoderLayout layout;
    ScopedEnv path("PATH", std::nullopt);
    const std::string found = ResolveEncoderPath(layout.exeDir);
    // The expectation depends on the machine. With an executable ffmpeg in one of those system
    // folders, the result must be that one; otherwise it falls back beside the program.
    if (access("/bin/ffmpeg", X_OK) == 0 || access("/usr/bin/ffmpeg", X_OK) == 0) {
        EXPECT_TRUE(found == "/bin/ffmpeg" || found == "/usr/bin/ffmpeg") << found;
    } else {
        EXPECT_EQ(found, layout.exeDir + "/ffmpeg");
    }
}

}  // namespace
}  // namespace brimsel
