/*
 * Tests for the helpers that reason about an encoder's output file. They pick the output path from
 * the last argv word, decide whether the command may overwrite, and build a hidden temporary name
 * beside the output. They also compare two spellings of one file and create folders or report why
 * that fails. Each test builds real files, folders and links in a TempDir. FindOutputProblems
 * checks a whole plan of jobs for clashes before anything runs.
 */
#include "engine/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace brimsel {
namespace {

using test::TempDir;

// The working folder for relative spellings, restored afterwards.
class InFolder {
public:
    // Remembers the current folder, falling back to "/" when getcwd fails, then moves into dir;
    // relative paths used while the object lives resolve there.
    explicit InFolder(const std::string& dir) {
        char buffer[4096];
        old_ = getcwd(buffer, sizeof buffer) ? buffer : "/";
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    // The destructor moves back, and a failure to do so is ignored.
    ~InFolder() { (void)chdir(old_.c_str()); }

private:
    std::string old_;
};

// Canonical form with symbolic links resolved, so expected paths match even when the temp folder
// itself sits behind a link; an empty string means the path could not be resolved.
std::string RealPath(const std::string& p) {
    char buffer[4096];
    return realpath(p.c_str(), buffer) ? buffer : "";
}

TEST(OutputFileTest, LastWordOfTheCommandIsTheOutputWhenItIsAPlainFile) {
    TempDir dir;
    const std::string root = RealPath(dir.path());
    ASSERT_EQ(mkdir(dir.file("album").c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir.file("album").c_str(), dir.file("link").c_str()), 0);
    // x.mp3 is made a folder so that the "existing folder" case must give no output file.
    ASSERT_EQ(mkdir(dir.file("x.mp3").c_str(), 0755), 0);
    // Lives to the end of the test, so "s.mp3" resolves to root + "/s.mp3".
    InFolder cwd(dir.path());
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string expected;
    };
    // A plain file word becomes an absolute path with links resolved and dot segments folded.
    // Missing folders are folded as text, so "new/sub/../s.mp3" gives root + "/new/s.mp3".
    // Options, "-", pipe:, URLs, %d frame patterns, devices, existing folders, a trailing slash, a
    // ".." ending and an empty word give "". A doubled "%%" is kept as written.
    const std::vector<Case> cases = {
        {"absolute", {"ffmpeg", "-i", "in.wav", "-y", root + "/album/s.mp3"}, root + "/album/s.mp3"},
        {"relative to the working folder", {"ffmpeg", "-i", "in.wav", "s.mp3"}, root + "/s.mp3"},
        {"dot and dot-dot folded", {"ffmpeg", "-i", "a", root + "/album/./../album/s.mp3"}, root + "/album/s.mp3"},
        {"folder through a symbolic link", {"ffmpeg", "-i", "a", "link/s.mp3"}, root + "/album/s.mp3"},
        {"missing folders kept as text", {"ffmpeg", "-i", "a", "new/sub/../s.mp3"}, root + "/new/s.mp3"},
        {"blanks, quotes and Chinese", {"ffmpeg", "-i", "a", "a \"b\" 歌.mp3"}, root + "/a \"b\" 歌.mp3"},
        {"option last", {"ffmpeg", "-i", "a", "-y"}, ""},
        {"standard output", {"ffmpeg", "-i", "a", "-f", "mp3", "-"}, ""},
        {"pipe", {"ffmpeg", "-i", "a", "-f", "mp3", "pipe:1"}, ""},
        {"url", {"ffmpeg", "-i", "a", "-f", "mpegts", "udp://127.0.0.1:1234"}, ""},
        {"frame pattern", {"ffmpeg", "-i", "a", "frame%03d.png"}, ""},
        {"plain pattern", {"ffmpeg", "-i", "a", "frame%d.png"}, ""},
        {"literal percent", {"ffmpeg", "-i", "a", "100%%.mp3"}, root + "/100%%.mp3"},
        {"input only", {"ffmpeg", "-hide_banner", "-i", "a.wav"}, ""},
        {"device", {"ffmpeg", "-i", "a", "-f", "null", "/dev/null"}, ""},
        {"existing folder", {"ffmpeg", "-i", "a", "x.mp3"}, ""},
        {"ends with a slash", {"ffmpeg", "-i", "a", "album/"}, ""},
        {"dot-dot last", {"ffmpeg", "-i", "a", "album/.."}, ""},
        {"program only", {"ffmpeg"}, ""},
        {"empty word", {"ffmpeg", "-i", "a", ""}, ""},
    };
    // The case name is printed with any mismatch.
    for (const Case& c : cases) EXPECT_EQ(OutputFileOfArgv(c.argv), c.expected) << c.name;
}

TEST(OutputFileTest, OverwriteNeedsYesAndNoNo) {
    // -y may stand anywhere before the last word.
    EXPECT_TRUE(ArgvAllowsOverwrite({"ffmpeg", "-i", "a", "-y", "b.mp3"}));
    EXPECT_TRUE(ArgvAllowsOverwrite({"ffmpeg", "-y", "-i", "a", "b.mp3"}));
    EXPECT_FALSE(ArgvAllowsOverwrite({"ffmpeg", "-i", "a", "b.mp3"}));
    // A -n anywhere vetoes the -y.
    EXPECT_FALSE(ArgvAllowsOverwrite({"ffmpeg", "-y", "-n", "-i", "a", "b.mp3"}));
    EXPECT_FALSE(ArgvAllowsOverwrite({"ffmpeg", "-i", "a", "-y"}));  // the last word is not an option to us
}

TEST(OutputFileTest, TemporaryNameIsHiddenBesideTheOutputAndKeepsTheExtension) {
    // The name is a dot, the output's name, ".<first>-<second>", an optional "-<third>", ".part",
    // then the output's own extension; "/m/s.mp3", 42, 7 gives "/m/.s.mp3.42-7.part.mp3".
    EXPECT_EQ(TemporaryOutputPath("/m/s.mp3", 42, 7), "/m/.s.mp3.42-7.part.mp3");
    EXPECT_EQ(TemporaryOutputPath("/m/s.mp3", 42, 7, 2), "/m/.s.mp3.42-7-2.part.mp3");
    EXPECT_EQ(TemporaryOutputPath("/m/noext", 1, 1), "/m/.noext.1-1.part");
    // A name near the limit is shortened, never cut inside a character.
    std::string longName;
    // 240 bytes plus ".flac", the leading dot and the suffix would pass the 255-byte name bound.
    for (int i = 0; i < 80; ++i) longName += "歌";  // 240 bytes
    const std::string temp = TemporaryOutputPath("/m/" + longName + ".flac", 123456, 99999);
    // Drops the "/m/" folder part.
    const std::string name = temp.substr(3);
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.ends_with(".123456-99999.part.flac"));
    // The leading dot and the 23-byte suffix leave at most 231 bytes, all inside the run of
    // three-byte characters, so a kept length divisible by 3 shows the cut fell between
    // characters.
    EXPECT_EQ((name.size() - 1 - std::string(".123456-99999.part.flac").size()) % 3, 0u) << name;
}

TEST(OutputFileTest, SameFileHoweverSpelled) {
    TempDir dir;
    test::WriteTextFile(dir.file("s.mp3"), "x");
    // A hard link shares the file itself, so only identity, not the spelling, can match it.
    ASSERT_EQ(link(dir.file("s.mp3").c_str(), dir.file("hard.mp3").c_str()), 0);
    // The link target is relative, so it resolves inside dir.
    ASSERT_EQ(symlink("s.mp3", dir.file("soft.mp3").c_str()), 0);
    test::WriteTextFile(dir.file("other.mp3"), "x");
    EXPECT_TRUE(IsSameFile(dir.file("s.mp3"), dir.path() + "/./s.mp3"));
    EXPECT_TRUE(IsSameFile(dir.file("s.mp3"), dir.file("hard.mp3")));
    EXPECT_TRUE(IsSameFile(dir.file("s.mp3"), dir.file("soft.mp3")));
    EXPECT_FALSE(IsSameFile(dir.file("s.mp3"), dir.file("other.mp3")));
    // A missing file does not match even itself, so both paths must exist.
    EXPECT_FALSE(IsSameFile(dir.file("missing"), dir.file("missing")));
}

TEST(OutputFileTest, FoldersAreCreatedWithParentsOrTheReasonIsGiven) {
    TempDir dir;
    test::WriteTextFile(dir.file("file"), "x");
    // Predicts success without creating anything, even when a, b and c are all missing.
    EXPECT_EQ(FolderCreatableError(dir.file("a/b/c")), 0);
    EXPECT_EQ(CreateFolderWithParents(dir.file("a/b/c")), 0);
    struct stat st {};
    EXPECT_EQ(stat(dir.file("a/b/c").c_str(), &st), 0);
    // A second creation of an existing folder also reports 0.
    EXPECT_EQ(CreateFolderWithParents(dir.file("a/b/c")), 0);  // already there
    // "file" is a plain file, so nothing can be created beneath it.
    EXPECT_EQ(FolderCreatableError(dir.file("file/sub")), ENOTDIR);
    EXPECT_EQ(CreateFolderWithParents(dir.file("file/sub")), ENOTDIR);
    // Root ignores permission bits, so the EACCES checks run only for other users.
    if (geteuid() != 0) {
        ASSERT_EQ(mkdir(dir.file("ro").c_str(), 0555), 0);
        EXPECT_EQ(FolderCreatableError(dir.file("ro/x")), EACCES);
        EXPECT_EQ(CreateFolderWithParents(dir.file("ro/x")), EACCES);
    }
}

TEST(OutputFileTest, PlanFindsEveryClashBeforeAnythingRuns) {
    TempDir dir;
    // The mkdir result is ignored because the folder may already exist, for instance dir itself
    // for "x.wav".
    for (const char* n : {"a/s.wav", "b/s.wav", "x.wav", "x.flac", "song.mp3", "mine.mp3"}) {
        const std::string p = dir.file(n);
        mkdir(p.substr(0, p.rfind('/')).c_str(), 0755);
        test::WriteTextFile(p, "x");
    }
    const std::string out = RealPath(dir.path());
    // Each row gives the input, the planned output and whether overwriting is allowed.
    const std::vector<PlannedOutput> jobs = {
        {dir.file("a/s.wav"), out + "/s.mp3", true},       // 0: first to name s.mp3
        {dir.file("b/s.wav"), out + "/s.mp3", true},       // 1: same name from another folder
        {dir.file("x.wav"), out + "/x.mp3", true},         // 2
        {dir.file("x.flac"), out + "/x.mp3", true},        // 3: a.wav + a.flac
        {dir.file("song.mp3"), out + "/song.mp3", true},   // 4: its own input
        {dir.file("x.wav"), out + "/song.mp3", true},      // 5: another row's input
        {dir.file("a/s.wav"), out + "/s.mp3", true},       // 6: the same file again is no clash
        {dir.file("x.flac"), out + "/mine.mp3", false},    // 7: exists, no -y
        {dir.file("x.flac"), "", true},                    // 8: writes no plain file
    };
    // Each clash is reported on the later row and names the earlier row, or size_t(-1) when no
    // other row is involved. Row 5 also shares song.mp3 with row 4, yet only OtherInput is
    // expected. Row 2 raises nothing because x.mp3 does not exist, and row 8 is skipped for its
    // empty output.
    const std::vector<OutputIssue> expected = {
        {1, OutputProblem::SharedOutput, 0},
        {3, OutputProblem::SharedOutput, 2},
        {4, OutputProblem::OwnInput, static_cast<size_t>(-1)},
        {5, OutputProblem::OtherInput, 4},
        {7, OutputProblem::ExistsNoOverwrite, static_cast<size_t>(-1)},
    };
    EXPECT_EQ(FindOutputProblems(jobs), expected);
}

}  // namespace
}  // namespace brimsel
