/*
 * Tests the batch renamer. PlanRenames gives each row a state and status without renaming
 * anything. ExecuteRenames carries out only the clean rows, parking files under temporary names so
 * that swaps, chains and cycles work, and puts a chain back when a later step fails. UndoRenames
 * replays the undo record, which in turn gives back a redo record. In each RenameBatchTest folder
 * every file holds its own original name, so file contents show where each file went, and the
 * betweenPhases hook lets tests change the folder while files are parked. The last tests cover
 * showing names safely in a terminal and the two no-replace move calls.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "rename/rename_batch.h"
#include "rename/rename_display.h"
#include "rename/rename_no_replace.h"
#include "support/test_support.h"

namespace brimsel {
namespace {

using test::ReadTextFile;
using test::TempDir;
using test::WriteTextFile;

// options keeps only the address of hooks, so the hooks must outlive every call that uses these
// options.
RenameOptions WithHooks(const RenameHooks& hooks) {
    RenameOptions options;
    options.hooks = &hooks;
    return options;
}

// Names in folder, sorted.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A folder with files whose content is their own name, so moves can be traced.
class RenameBatchTest : public testing::Test {
protected:
    // Each file's content is its own name, so after a run the content shows which original file
    // now has each name.
    void Make(std::initializer_list<const char*> names) {
        for (const char* name : names) WriteTextFile(dir.file(name), name);
    }
    // path is the full path; newName is the bare new file name.
    RenameItem Item(const std::string& name, const std::wstring& newName) {
        RenameItem item;
        item.path = dir.file(name);
        item.newName = newName;
        return item;
    }
    std::string Content(const std::string& name) { return ReadTextFile(dir.file(name)); }

    TempDir dir;
};

TEST_F(RenameBatchTest, RenamesCleanRowsAndReportsEach) {
    Make({"a.txt", "b.txt"});
    // rows[0].path below is the file's new path, not the one it was given.
    RenameExecution run = ExecuteRenames({Item("a.txt", L"x.txt"), Item("b.txt", L"y.txt")});
    ASSERT_EQ(run.rows.size(), 2u);
    EXPECT_EQ(run.renamedCount, 2u);
    for (const RenameRowResult& row : run.rows) {
        EXPECT_EQ(row.state, RenameState::Renamed);
        EXPECT_EQ(row.status, L"重命名成功");
    }
    EXPECT_EQ(run.rows[0].path, dir.file("x.txt"));
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"x.txt", "y.txt"}));
    EXPECT_EQ(Content("x.txt"), "a.txt");
    EXPECT_EQ(Content("y.txt"), "b.txt");
}

// d must leave for e before c can take d, and a swap or cycle needs a parked name, or one move
// would land on a file that has not moved yet.
TEST_F(RenameBatchTest, SwapsChainsAndCyclesGoThroughTemporaryNames) {
    Make({"a", "b", "c", "d", "p", "q"});
    // a<->b swap; c->d->e chain listed head first; p->q->p cycle... of two, plus d's own move.
    RenameExecution run = ExecuteRenames({Item("a", L"b"), Item("b", L"a"), Item("c", L"d"),
                                          Item("d", L"e"), Item("p", L"q"), Item("q", L"p")});
    EXPECT_EQ(run.renamedCount, 6u);
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a", "b", "d", "e", "p", "q"}));
    EXPECT_EQ(Content("a"), "b");
    EXPECT_EQ(Content("b"), "a");
    EXPECT_EQ(Content("d"), "c");
    EXPECT_EQ(Content("e"), "d");
    EXPECT_EQ(Content("p"), "q");
    EXPECT_EQ(Content("q"), "p");
}

TEST_F(RenameBatchTest, PreviewStatusesExplainEveryBlockedRow) {
    Make({"a", "b", "c", "d", "e", "f", "g", "taken", "h"});
    std::filesystem::create_directory(dir.file("folder"));
    // A row the name engine already failed has a nonzero engineResult, and its status is the
    // engine's own message.
    RenameItem engineFailed = Item("a", L"");
    engineFailed.engineResult = 434;
    engineFailed.engineMessage = L"文件名与规则不匹配";
    struct Case {
        RenameItem item;
        RenameState state;
        std::wstring status;
    } cases[] = {
        {engineFailed, RenameState::Blocked, L"文件名与规则不匹配"},
        {Item("b", L""), RenameState::Blocked, L"新文件名为空"},
        {Item("c", L"x/y"), RenameState::Blocked, L"新文件名含有非法字符"},
        {Item("c", L"x\\y"), RenameState::Blocked, L"新文件名含有非法字符"},
        {Item("c", std::wstring(L"x\0y", 3)), RenameState::Blocked, L"新文件名含有控制字符"},
        {Item("c", std::wstring(1, wchar_t(0xD800))), RenameState::Blocked, L"新文件名含有非法字符"},
        {Item("d", L"."), RenameState::Blocked, L"新文件名不能是 . 或 .."},
        {Item("d", L".."), RenameState::Blocked, L"新文件名不能是 . 或 .."},
        {Item("e", L"e"), RenameState::Blocked, L"新旧文件名相同"},
        {Item("e", std::wstring(300, L'长')), RenameState::Blocked, L"新文件名过长"},
        {Item("gone", L"z"), RenameState::Blocked, L"文件不存在"},
        {Item("folder", L"z"), RenameState::Blocked, L"不能重命名文件夹"},
        {Item("f", L"taken"), RenameState::Blocked, L"目标文件已存在"},
        {Item("g", L"ok"), RenameState::Ready, L"就绪"},
    };
    std::vector<RenameItem> items;
    for (const Case& c : cases) items.push_back(c.item);
    std::vector<RenameRowResult> plan = PlanRenames(items);
    ASSERT_EQ(plan.size(), items.size());
    for (size_t i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i].state, cases[i].state) << "row " << i + 1;
        EXPECT_EQ(plan[i].status, cases[i].status) << "row " << i + 1;
        // Planning reports each row under its current path.
        EXPECT_EQ(plan[i].path, items[i].path);
    }
    // Executing the same rows renames only the clean one and touches nothing else.
    const std::set<std::string> before = Listing(dir.path());
    RenameExecution run = ExecuteRenames(items);
    EXPECT_EQ(run.renamedCount, 1u);
    std::set<std::string> expected = before;
    expected.erase("g");
    expected.insert("ok");
    EXPECT_EQ(Listing(dir.path()), expected);
    // The existing target kept its own content.
    EXPECT_EQ(Content("taken"), "taken");
}

TEST_F(RenameBatchTest, CollidingRowsAreBothLeftAlone) {
    Make({"a", "b", "c"});
    std::vector<RenameRowResult> plan =
        PlanRenames({Item("a", L"x"), Item("b", L"x"), Item("c", L"y")});
    // Statuses name the other row counting from 1; the third row is unaffected.
    EXPECT_EQ(plan[0].status, L"与第2行的新文件名冲突");
    EXPECT_EQ(plan[1].status, L"与第1行的新文件名冲突");
    EXPECT_EQ(plan[2].state, RenameState::Ready);
}

TEST_F(RenameBatchTest, SameFileTwiceRenamesOnlyTheFirstRow) {
    Make({"a"});
    std::filesystem::create_directory(dir.file("sub"));
    RenameItem again;
    // A different path string that reaches the same file as row 1.
    again.path = dir.path() + "/sub/../a";
    again.newName = L"y";
    std::vector<RenameRowResult> plan = PlanRenames({Item("a", L"x"), again});
    EXPECT_EQ(plan[0].state, RenameState::Ready);
    EXPECT_EQ(plan[1].status, L"与第1行是同一文件");
}

TEST_F(RenameBatchTest, ExistingTargetBlocksTheWholeChainLeadingToIt) {
    Make({"a", "b", "c"});
    // b cannot move onto c, so a cannot move onto b either.
    std::vector<RenameRowResult> plan = PlanRenames({Item("a", L"b"), Item("b", L"c")});
    // Both rows fail even though only b's target exists.
    EXPECT_EQ(plan[0].status, L"目标文件已存在");
    EXPECT_EQ(plan[1].status, L"目标文件已存在");
    EXPECT_EQ(ExecuteRenames({Item("a", L"b"), Item("b", L"c")}).renamedCount, 0u);
    EXPECT_EQ(Content("a"), "a");
    EXPECT_EQ(Content("b"), "b");
    EXPECT_EQ(Content("c"), "c");
}

TEST_F(RenameBatchTest, HardLinkTargetIsNeverReplaced) {
    Make({"a"});
    // a and b become two names for one file. A plain POSIX rename of a onto b would do nothing and
    // still report success, so the row would falsely show as renamed.
    ASSERT_EQ(link(dir.file("a").c_str(), dir.file("b").c_str()), 0);
    RenameExecution run = ExecuteRenames({Item("a", L"b")});
    EXPECT_EQ(run.rows[0].state, RenameState::Failed);
    EXPECT_EQ(run.rows[0].status, L"重命名失败：目标文件已存在");
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a", "b"}));
}

TEST_F(RenameBatchTest, FileVanishingBeforeExecutionIsReportedNotFatal) {
    Make({"a", "b"});
    std::vector<RenameItem> items = {Item("a", L"x"), Item("b", L"y")};
    ASSERT_EQ(PlanRenames(items)[0].state, RenameState::Ready);
    std::filesystem::remove(dir.file("a"));
    // Execution checks each row again rather than trusting the earlier plan.
    RenameExecution run = ExecuteRenames(items);
    EXPECT_EQ(run.rows[0].status, L"文件不存在");
    EXPECT_EQ(run.rows[1].state, RenameState::Renamed);
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"y"}));
}

TEST_F(RenameBatchTest, FailureBetweenPhasesPutsTheWholeChainBack) {
    Make({"a", "b", "c", "m"});
    // Another program takes d after our files went to their temporary names: c cannot
    // get d, so b must give c back, and then a must give b back.
    RenameHooks hooks;
    // The hook runs after the files are parked and before they take their new names.
    hooks.betweenPhases = [&] { WriteTextFile(dir.file("d"), "foreign"); };
    RenameExecution run = ExecuteRenames(
        {Item("a", L"b"), Item("b", L"c"), Item("c", L"d"), Item("m", L"n")}, WithHooks(hooks));
    EXPECT_EQ(run.rows[2].state, RenameState::Failed);
    EXPECT_EQ(run.rows[2].status, L"重命名失败：目标文件已存在");
    EXPECT_EQ(run.rows[1].state, RenameState::Failed);
    // Row statuses count from 1: rows[1] names row 3, which is rows[2].
    EXPECT_EQ(run.rows[1].status, L"已还原：第3行未能重命名");
    EXPECT_EQ(run.rows[0].status, L"已还原：第2行未能重命名");
    EXPECT_EQ(run.rows[0].path, dir.file("a"));
    EXPECT_EQ(run.rows[3].state, RenameState::Renamed);
    EXPECT_EQ(run.renamedCount, 1u);
    ASSERT_EQ(run.undo.steps.size(), 1u);
    // Only the independent m to n move is recorded; row indices here count from 0.
    EXPECT_EQ(run.undo.steps[0].row, 3u);
    // No temporary name is left behind and every file is where it was.
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a", "b", "c", "d", "n"}));
    for (const char* name : {"a", "b", "c"}) EXPECT_EQ(Content(name), name);
    EXPECT_EQ(Content("d"), "foreign");
}

TEST_F(RenameBatchTest, SwapSurvivesAFailureOfItsOtherHalf) {
    Make({"a", "b"});
    // While both files are parked, a foreign file appears under "a": b cannot take it and
    // returns to b, which first sends the already-renamed a back to its own name.
    RenameHooks hooks;
    hooks.betweenPhases = [&] { WriteTextFile(dir.file("a"), "foreign"); };
    RenameExecution run = ExecuteRenames({Item("a", L"b"), Item("b", L"a")}, WithHooks(hooks));
    EXPECT_EQ(run.renamedCount, 0u);
    // Three files and two names: one of ours has to stay parked, and its row says where.
    std::set<std::string> names = Listing(dir.path());
    EXPECT_EQ(names.count("a"), 1u);
    EXPECT_EQ(names.count("b"), 1u);
    EXPECT_EQ(Content("a"), "foreign");
    EXPECT_EQ(Content("b"), "b");
    EXPECT_EQ(run.rows[1].state, RenameState::Failed);
    ASSERT_EQ(run.rows[0].state, RenameState::Stranded);
    // A stranded row's path is the parked location, where a's content still is.
    EXPECT_EQ(ReadTextFile(run.rows[0].path), "a");
    EXPECT_NE(run.rows[0].status.find(L"未能还原"), std::wstring::npos);
}

TEST_F(RenameBatchTest, UndoRestoresAndCanBeRedone) {
    Make({"a", "b", "c"});
    RenameExecution run = ExecuteRenames({Item("a", L"b"), Item("b", L"a"), Item("c", L"d")});
    ASSERT_EQ(run.renamedCount, 3u);
    RenameExecution undo = UndoRenames(run.undo);
    ASSERT_EQ(undo.rows.size(), 3u);
    for (const RenameRowResult& row : undo.rows) EXPECT_EQ(row.status, L"已撤销重命名");
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a", "b", "c"}));
    for (const char* name : {"a", "b", "c"}) EXPECT_EQ(Content(name), name);
    // The undo's own record redoes the execution, still naming the original rows.
    ASSERT_EQ(undo.undo.steps.size(), 3u);
    // Step 2 still refers to the c to d row, so redoing moves c back to d.
    EXPECT_EQ(undo.undo.steps[2].row, 2u);
    EXPECT_EQ(UndoRenames(undo.undo).renamedCount, 3u);
    EXPECT_EQ(Content("d"), "c");
}

TEST_F(RenameBatchTest, UndoSkipsFilesThatMovedOnSince) {
    Make({"a", "b"});
    RenameExecution run = ExecuteRenames({Item("a", L"x"), Item("b", L"y")});
    ASSERT_EQ(run.renamedCount, 2u);
    std::filesystem::remove(dir.file("x"));
    // b is recreated, so y cannot be given its old name.
    WriteTextFile(dir.file("b"), "new b");  // y's old name is taken meanwhile
    RenameExecution undo = UndoRenames(run.undo);
    EXPECT_EQ(undo.rows[0].status, L"文件不存在");
    EXPECT_EQ(undo.rows[1].status, L"目标文件已存在");
    EXPECT_EQ(undo.renamedCount, 0u);
    EXPECT_EQ(Content("b"), "new b");
    // Both skipped rows leave the files as they were.
    EXPECT_EQ(Content("y"), "b");
}

TEST_F(RenameBatchTest, EmojiAndNonBmpNamesEndToEnd) {
    // Names with a four-byte emoji and a character outside the Basic Multilingual Plane.
    Make({"😀 歌1.mp3", "𠀋词2.mp3"});
    std::vector<RenameItem> items =
        ComputeRenameItems({dir.file("😀 歌1.mp3"), dir.file("𠀋词2.mp3")},
                           L"<1:^N{1,}><2:N{1}>.mp3", L"<Q:0{3}>_<1:>.mp3");
    // A nonzero engineResult would print the engine's message.
    ASSERT_EQ(items[0].engineResult, 0) << items[0].engineMessage;
    // The counter field gives 001 and 002 in row order, and field 1 keeps the text before the
    // digit.
    EXPECT_EQ(items[0].newName, L"001_😀 歌.mp3");
    EXPECT_EQ(items[1].newName, L"002_𠀋词.mp3");
    RenameExecution run = ExecuteRenames(items);
    EXPECT_EQ(run.renamedCount, 2u);
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"001_😀 歌.mp3", "002_𠀋词.mp3"}));
    EXPECT_EQ(Content("001_😀 歌.mp3"), "😀 歌1.mp3");
}

TEST_F(RenameBatchTest, EngineFailuresAndBadEncodingBecomeStatuses) {
    Make({"7xy9.6数学.mp3", "nomatch.mp3"});
    WriteTextFile(dir.file("bad\xff.mp3"), "x");
    std::vector<RenameItem> items = ComputeRenameItems(
        {dir.file("7xy9.6数学.mp3"), dir.file("nomatch.mp3"), dir.file("bad\xff.mp3")},
        L"<1:N{1,2}>xy<2:N{1,2}>.<3:N{1,2}><4:^N{0,1}><5:X{0,}>",
        L"<1:0{2}>_2022<2:0{2}><3:0{2}>_高级中学<Q:0{3}>_<4:><5:>");
    // Field 1's "7" is padded to "07", and fields 2 and 3, "9" and "6", become "09" and "06" after
    // the literal digits.
    EXPECT_EQ(items[0].newName, L"07_20220906_高级中学001_数学.mp3");
    std::vector<RenameRowResult> plan = PlanRenames(items);
    EXPECT_EQ(plan[0].state, RenameState::Ready);
    EXPECT_EQ(plan[1].status, L"文件名与规则不匹配");
    // The name that is not UTF-8 gets its own status rather than an engine error.
    EXPECT_EQ(plan[2].status, L"文件名不是有效的 UTF-8 文本");
}

TEST_F(RenameBatchTest, ReadOnlyFolderFailsItsRowsOnly) {
    // A root process can write to a 0555 folder, so the test would prove nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    std::filesystem::create_directory(dir.file("locked"));
    WriteTextFile(dir.file("locked/a"), "a");
    Make({"b"});
    // 0555 removes write permission from the folder that holds the file being renamed.
    ASSERT_EQ(chmod(dir.file("locked").c_str(), 0555), 0);
    RenameItem locked;
    locked.path = dir.file("locked/a");
    locked.newName = L"x";
    RenameExecution run = ExecuteRenames({locked, Item("b", L"y")});
    EXPECT_EQ(run.rows[0].status, L"所在目录不可写");
    EXPECT_EQ(run.rows[1].state, RenameState::Renamed);
    // The locked folder is untouched, while row 2 in the writable folder still renames.
    EXPECT_EQ(Listing(dir.file("locked")), (std::set<std::string>{"a"}));
}

TEST_F(RenameBatchTest, FolderLockedBetweenPhasesLeavesFilesFindable) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    Make({"a"});
    // Neither name can be taken back once the folder is locked: the row must say where the
    // file is parked, and the file must be there intact.
    RenameHooks hooks;
    // Locks the whole test folder after parking, so neither the new name nor the old one can be
    // taken.
    hooks.betweenPhases = [&] { chmod(dir.path().c_str(), 0555); };
    RenameExecution run = ExecuteRenames({Item("a", L"b")}, WithHooks(hooks));
    // Write permission is restored before the assertions, so TempDir can still remove the folder
    // if one of them fails.
    chmod(dir.path().c_str(), 0755);
    ASSERT_EQ(run.rows[0].state, RenameState::Stranded);
    EXPECT_EQ(ReadTextFile(run.rows[0].path), "a");
    EXPECT_NE(run.rows[0].status.find(L"没有权限"), std::wstring::npos);
    // Nothing was renamed, so there is nothing to undo.
    EXPECT_TRUE(run.undo.steps.empty());
}

TEST_F(RenameBatchTest, ControlCharactersInNewNamesHaveAStatusOfTheirOwn) {
    Make({"a"});
    // C0 CR, LF and ESC, DEL, and the C1 controls 0x85 and 0x9F.
    for (wchar_t c : {L'\r', L'\n', L'\x1b', L'\x7f', L'\x85', L'\x9f'}) {
        const std::vector<RenameRowResult> plan = PlanRenames({Item("a", std::wstring(L"x") + c + L"y")});
        EXPECT_EQ(plan[0].status, L"新文件名含有控制字符") << static_cast<int>(c);
    }
    // U+00A0 is a no-break space, not a control, so the row is ready.
    EXPECT_EQ(PlanRenames({Item("a", L"x\xa0y")})[0].state, RenameState::Ready) << "U+00A0 is no control";
}

TEST(RenameDisplayTest, ControlCharactersAreWrittenVisibly) {
    const struct {
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"plain 名字.mp3", "plain 名字.mp3"},
        {"a\rb\nc\td", "a\\rb\\nc\\td"},
        {"esc\x1b[2J", "esc\\x1B[2J"},
        {"del\x7f", "del\\x7F"},
        {"c1\xc2\x85", "c1\\u0085"},  // NEL, a C1 control in UTF-8
        {"bad\xff\x9b", "bad\\xFF\\x9B"},  // bytes that are not UTF-8 (0x9B is a C1 CSI alone)
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeForTerminal(c.bytes), c.shown) << c.shown;
    // The wide-string version escapes the same characters.
    EXPECT_EQ(EscapeControlChars(L"a\rb\x85" L"c"), L"a\\rb\\u0085c");
}

TEST(RenameNoReplaceTest, NeverReplacesWithEitherMethod) {
    using Move = std::function<int(const std::string&, const std::string&)>;
    // Both methods return 0 or an errno value, and each runs in its own fresh folder.
    const Move methods[] = {RenameNoReplace,
                            [](const std::string& from, const std::string& to) { return RenameNoReplaceByLink(from, to); }};
    for (const Move& move : methods) {
        TempDir dir;
        WriteTextFile(dir.file("a"), "a");
        WriteTextFile(dir.file("b"), "b");
        // An existing target is refused with EEXIST, and both files keep their contents.
        EXPECT_EQ(move(dir.file("a"), dir.file("b")), EEXIST);
        EXPECT_EQ(ReadTextFile(dir.file("a")), "a");
        EXPECT_EQ(ReadTextFile(dir.file("b")), "b");
        EXPECT_EQ(move(dir.file("a"), dir.file("c")), 0);
        EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"b", "c"}));
        // A missing source gives ENOENT.
        EXPECT_EQ(move(dir.file("gone"), dir.file("d")), ENOENT);
        // A symbolic link is renamed itself, not its target.
        ASSERT_EQ(symlink("b", dir.file("link").c_str()), 0);
        EXPECT_EQ(move(dir.file("link"), dir.file("link2")), 0);
        struct stat st {};
        ASSERT_EQ(lstat(dir.file("link2").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

}  // namespace
}  // namespace brimsel
