// Which encoder a copied or installed brimsel-cli runs, and what it writes beside itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace brimsel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The program alone in a folder of its own, as a user copies it.
std::string CopyProgram(const TempDir& dir, const char* program) {
    // Gives the copy a bin/ folder of its own with nothing beside it, named brimsel-cli and made
    // executable.
    fs::create_directory(dir.file("bin"));
    const std::string copy = dir.file("bin/brimsel-cli");
    fs::copy_file(program, copy);
    fs::permissions(copy, fs::perms(0755));
    return copy;
}

// Converts a fresh 1-second tone to dir/in.flac and returns the program's exit status.
int ConvertOne(const std::string& cli, const TempDir& dir, std::string* out) {
    EXPECT_TRUE(test::GenerateTone(dir.file("in.wav"), 1.0));
    return test::RunCommand({cli, "-t", "flac", "-o", dir.path(), dir.file("in.wav")}, out);
}

TEST(EncoderBesideProgram, SomebodyElsesEncoderIsUsedAndNeverReplaced) {
    TempDir dir;
    const std::string cli = CopyProgram(dir, BRIMSEL_CLI);
    std::string system;
    // command -v prints the absolute path of the ffmpeg on PATH with a trailing newline, which the
    // next line strips.
    ASSERT_EQ(test::RunCommand({"sh", "-c", "command -v ffmpeg"}, &system), 0);
    system.erase(system.find_last_not_of('\n') + 1);
    // The wrapper sits where the program looks beside itself. It appends "used" to witness and
    // then execs the real ffmpeg with the same arguments.
    const std::string script = "#!/bin/sh\necho used >> '" + dir.file("witness") + "'\nexec '" + system + "' \"$@\"\n";
    test::WriteTextFile(dir.file("bin/ffmpeg"), script);
    fs::permissions(dir.file("bin/ffmpeg"), fs::perms(0755));

    std::string out;
    EXPECT_EQ(ConvertOne(cli, dir, &out), 0) << out;
    // The encoder beside the program is not its own, so the wrapper must stay byte for byte as it
    // was, and no .ffmpeg.brimsel marker may be written.
    EXPECT_EQ(test::ReadTextFile(dir.file("bin/ffmpeg")), script);
    EXPECT_FALSE(fs::exists(dir.file("bin/.ffmpeg.brimsel")));
    EXPECT_NE(test::ReadTextFile(dir.file("witness")).find("used"), std::string::npos);  // probe and conversion ran it
    EXPECT_GT(test::ProbeDurationSeconds(dir.file("in.flac")), 0.5);
}

// Only in builds that define BRIMSEL_CLI_PACKS_ENCODER: a conversion must leave an
// owner-executable ffmpeg beside the copy, together with the .ffmpeg.brimsel marker.
TEST(EncoderBesideProgram, PackedEncoderIsWrittenWhereNoneIsAndRecordedAsOurs) {
#ifndef BRIMSEL_CLI_PACKS_ENCODER
    GTEST_SKIP() << "this build packs no encoder";
#else
    TempDir dir;
    const std::string cli = CopyProgram(dir, BRIMSEL_CLI);
    std::string out;
    EXPECT_EQ(ConvertOne(cli, dir, &out), 0) << out;
    EXPECT_TRUE(fs::is_regular_file(dir.file("bin/ffmpeg")));
    EXPECT_EQ(fs::status(dir.file("bin/ffmpeg")).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_TRUE(fs::is_regular_file(dir.file("bin/.ffmpeg.brimsel")));
#endif
}

TEST(EncoderBesideProgram, InstalledProgramCarriesNoEncoderAndUsesPath) {
    TempDir dir;
    const std::string cli = CopyProgram(dir, BRIMSEL_CLI_INSTALLABLE);
    std::string out;
    EXPECT_EQ(ConvertOne(cli, dir, &out), 0) << out;
    EXPECT_GT(test::ProbeDurationSeconds(dir.file("in.flac")), 0.5);
    const std::vector<std::string> expected{"brimsel-cli"};
    std::vector<std::string> entries;
    // directory_iterator lists every entry, hidden ones included, so bin/ must hold only the
    // program after converting.
    for (const auto& e : fs::directory_iterator(dir.file("bin"))) entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, expected);
}

}  // namespace
}  // namespace brimsel
