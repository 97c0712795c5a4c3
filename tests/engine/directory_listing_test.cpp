// Folder listing for the add-folder commands: levels, order, links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "base/text.h"
#include "engine/directory_listing.h"
#include "support/test_support.h"

namespace brimsel {
namespace {

// ListDirectory takes and fills wide strings; converting both the folder and every expected path
// the same way keeps the comparisons exact, including for the 中文 name.
std::wstring W(const std::string& s) { return nek_cppbase::AnsiToWide(s); }

// Each test gets a fresh temporary folder with two nested subfolders and six files, among them a
// hidden one, one with an upper-case name and one with a non-ASCII name.
class DirectoryListing : public ::testing::Test {
protected:
    void SetUp() override {
        // The folders must exist before SetUp writes files into them; ASSERT_EQ aborts SetUp on
        // failure, and gtest then skips the test body.
        ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(dir.file("sub/deeper").c_str(), 0755), 0);
        for (const char* f : {"b.wav", ".hidden.mp3", "A.mp4", "sub/a.wav", "sub/deeper/z.flac", "中文.wav"})
            test::WriteTextFile(dir.file(f), "x");
    }
    test::TempDir dir;
};

TEST_F(DirectoryListing, OneLevelTakesOnlyTheFilesOfTheFolder) {
    std::set<std::wstring> found;
    // false lists one level only: hidden files are included, while the files in sub and sub/deeper
    // are not; 0 is success.
    EXPECT_EQ(ListDirectory(W(dir.path()), false, found), 0);
    const std::set<std::wstring> expected = {W(dir.file(".hidden.mp3")), W(dir.file("A.mp4")), W(dir.file("b.wav")),
                                             W(dir.file("中文.wav"))};
    EXPECT_EQ(found, expected);
}

TEST_F(DirectoryListing, TreeIsSortedByFullPathAcrossLevels) {
    std::set<std::wstring> found;
    EXPECT_EQ(ListDirectory(W(dir.path()), true, found), 0);
    // Copying into a vector makes the comparison check order as well; std::set orders by wide
    // character value, so "." comes first, "A" before "b", "sub/..." after "b.wav", and 中文.wav
    // last.
    const std::vector<std::wstring> got(found.begin(), found.end());
    const std::vector<std::wstring> expected = {W(dir.file(".hidden.mp3")), W(dir.file("A.mp4")), W(dir.file("b.wav")),
                                                W(dir.file("sub/a.wav")),   W(dir.file("sub/deeper/z.flac")),
                                                W(dir.file("中文.wav"))};
    EXPECT_EQ(got, expected);
}

TEST_F(DirectoryListing, LinksAreFollowedButALoopEndsAndMissingFoldersFail) {
    ASSERT_EQ(symlink(dir.path().c_str(), dir.file("sub/loop").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("b.wav").c_str(), dir.file("link.wav").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dir.file("dangling.wav").c_str()), 0);
    std::set<std::wstring> found;
    EXPECT_EQ(ListDirectory(W(dir.path()), true, found), 0);
    EXPECT_TRUE(found.count(W(dir.file("link.wav"))));
    EXPECT_TRUE(found.count(W(dir.file("dangling.wav"))));  // cannot be inspected: listed as a file
    // Eight entries: the six files, link.wav and dangling.wav; following sub/loop back to the root
    // neither repeats any file nor lists the link itself.
    EXPECT_EQ(found.size(), 8u);                             // the loop adds nothing twice

    std::set<std::wstring> none;
    // A folder that does not exist gives -1 and leaves the set untouched.
    EXPECT_EQ(ListDirectory(W(dir.file("missing")), true, none), -1);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace brimsel
