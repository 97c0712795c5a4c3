/*
 * Checks path and file helpers against a temporary folder. GetFileStat returns 0 and fills its
 * record, or returns -1 and leaves the record untouched. WriteWholeFile returns 0 or -1. On
 * failure only, it fills a supplied ErrorInfo with an error code and the system's English message
 * without its closing dot, the text LastErrorText and TrimTrailingDots produce.
 */
#include "base/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "support/test_support.h"

namespace nek_cppbase {
namespace {

using brimsel::test::ReadTextFile;
using brimsel::test::TempDir;
using brimsel::test::WriteTextFile;

TEST(StripTrailingSeparator, RemovesAtMostOne)
{
    struct Case {
        std::string path;
        std::string expected;
    };
    // Only '/' counts as a separator, and at most one is removed. So "/a/dir//" keeps a slash, "/"
    // becomes empty, and a trailing backslash stays.
    const Case cases[] = {
        {"/a/dir/", "/a/dir"}, {"C:\\dir\\", "C:\\dir\\"}, {"/a/dir//", "/a/dir/"},
        {"/a/dir", "/a/dir"},  {"", ""},                 {"/", ""},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        StripTrailingSeparator(path);
        EXPECT_EQ(path, c.expected) << c.path;
    }
}

TEST(GetFileStat, FileAndDirectory)
{
    TempDir dir;
    const std::string file = dir.file("tone.mp3");
    WriteTextFile(file, "12345");
    // The time is taken after the write, so both file times must lie within 5 seconds of it.
    const int64_t before = static_cast<int64_t>(std::time(nullptr));

    FileStat stat;
    ASSERT_EQ(GetFileStat(file, &stat), 0);
    EXPECT_TRUE(stat.isRegularFile);
    EXPECT_FALSE(stat.isDirectory);
    EXPECT_EQ(stat.size, 5);
    EXPECT_LE(std::abs(stat.modificationTime - before), 5);
    EXPECT_LE(std::abs(stat.creationTime - before), 5);
    EXPECT_TRUE(IsRegularFile(file));

    // One or two trailing slashes still name the directory.
    for (const std::string& path : {dir.path(), dir.path() + "/", dir.path() + "//"}) {
        FileStat dirStat;
        ASSERT_EQ(GetFileStat(path, &dirStat), 0) << path;
        EXPECT_TRUE(dirStat.isDirectory) << path;
        EXPECT_FALSE(dirStat.isRegularFile) << path;
        EXPECT_FALSE(IsRegularFile(path)) << path;
    }
    FileStat root;
    ASSERT_EQ(GetFileStat("/", &root), 0);
    EXPECT_TRUE(root.isDirectory);
    // A null record is accepted, and the call still reports success.
    EXPECT_EQ(GetFileStat(file, nullptr), 0);
}

TEST(GetFileStat, FailureLeavesTheRecordAlone)
{
    TempDir dir;
    FileStat stat;
    // 77 is a sentinel that a failed call must leave in place.
    stat.size = 77;
    EXPECT_EQ(GetFileStat(dir.file("missing"), &stat), -1);
    EXPECT_EQ(GetFileStat("", &stat), -1);
    EXPECT_EQ(stat.size, 77);
    EXPECT_FALSE(IsRegularFile(dir.file("missing")));
}

TEST(WriteWholeFile, WritesCreatesAndTruncates)
{
    TempDir dir;
    const std::string path = dir.file("\xE5\xBE\xAE\xE4\xBF\xA1.bin");
    // The content has an embedded NUL and a CR LF, so the write must be binary and count its
    // length.
    const std::string bytes("a\0b\r\nc", 6);
    // A successful write leaves a supplied ErrorInfo exactly as it was.
    ErrorInfo error{5, "untouched"};
    ASSERT_EQ(WriteWholeFile(path, bytes, &error), 0);
    EXPECT_EQ(ReadTextFile(path), bytes);
    EXPECT_EQ(error.code, 5);
    EXPECT_EQ(error.message, "untouched");

    // Writing empty content to the existing file truncates it to size 0.
    ASSERT_EQ(WriteWholeFile(path, "", nullptr), 0);
    FileStat stat;
    ASSERT_EQ(GetFileStat(path, &stat), 0);
    EXPECT_EQ(stat.size, 0);
}

TEST(WriteWholeFile, MissingFolderReportsTheOpenError)
{
    TempDir dir;
    ErrorInfo error;
    EXPECT_EQ(WriteWholeFile(dir.file("missing/out.bin"), "x", &error), -1);
    // A failed open gives ERR_FILE_OPEN with the ENOENT message, and -1 is returned even without
    // an ErrorInfo.
    EXPECT_EQ(error.code, ERR_FILE_OPEN);
    EXPECT_EQ(error.message, "No such file or directory");
    EXPECT_EQ(WriteWholeFile(dir.file("missing/out.bin"), "x", nullptr), -1);
}

TEST(WriteWholeFile, FullDeviceIsAWriteError)
{
    // /dev/full opens for writing, but every write to it fails with ENOSPC; not every system
    // provides it.
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    // Small data sits in the stdio buffer: the failure only shows when it is flushed.
    for (const std::size_t size : {std::size_t{10}, std::size_t{1} << 20}) {
        ErrorInfo error;
        EXPECT_EQ(WriteWholeFile("/dev/full", std::string(size, 'x'), &error), -1) << size;
        EXPECT_EQ(error.code, ERR_FILE_WRITE) << size;
        EXPECT_EQ(error.message, "No space left on device") << size;
    }
}

TEST(LastErrorText, EnglishWithoutClosingDot)
{
    errno = ENOENT;
    EXPECT_EQ(LastErrorText(), "No such file or directory");
    // LastErrorText leaves errno as it found it.
    EXPECT_EQ(errno, ENOENT);
    errno = EACCES;
    EXPECT_EQ(LastErrorText(), "Permission denied");
}

TEST(TrimTrailingDots, Table)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    // Only dots at the very end are removed: a trailing space protects them, and text made only of
    // dots becomes empty.
    const Case cases[] = {
        {"The system cannot find the path specified.", "The system cannot find the path specified"},
        {"Wait...", "Wait"},
        {"...", ""},
        {"", ""},
        {"a.b.c", "a.b.c"},
        {"a. ", "a. "},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        TrimTrailingDots(text);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

}  // namespace
}  // namespace nek_cppbase
