// Batches cut short by a kill, put right from their journal; the journal's other duties.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "rename/rename_batch.h"
#include "rename/rename_journal.h"
#include "rename/rename_no_replace.h"
#include "rename/rename_recovery.h"
#include "support/test_support.h"

namespace brimsel {
namespace {

using test::ReadTextFile;
using test::TempDir;
using test::WriteTextFile;

// Bare file names in folder, collected as a set so order does not matter.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Runs body in a child process and returns how it ended: the signal that killed it, or
// 0 when it exited.
int InChild(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        // _exit keeps the child from running the rest of gtest or exit handlers, and a body that
        // returns counts as 0.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Any normal exit, whatever its status, reports 0, and only death by a signal is told apart.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Produces n0000-style names with four zero-padded digits.
std::string Name(int i) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "n%04d", i);
    return buffer;
}

// Each test gets a fresh data folder plus a separate state folder for journals and undo records,
// which Options hands to the batch.
class RenameRecoveryTest : public testing::Test {
protected:
    // Files whose content is their own name.
    void Make(int count) {
        // Each file's content is its own name, so any file can be traced after it moves.
        for (int i = 0; i < count; ++i) WriteTextFile(dir.file(Name(i)), Name(i));
    }
    // Every file takes the name of the next one, the last a name of its own: one long chain,
    // so that restoring in the wrong order would collide everywhere.
    std::vector<RenameItem> Chain(int count) {
        // With count 3 the chain is n0000→n0001, n0001→n0002 and n0002→n0003. Every target except
        // the last is another file's current name, so the batch must first move the files aside
        // under temporary names.
        std::vector<RenameItem> items(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            items[static_cast<size_t>(i)].path = dir.file(Name(i));
            const std::string next = Name(i + 1);
            // The names are ASCII, so widening them byte by byte gives the right wide string.
            items[static_cast<size_t>(i)].newName = std::wstring(next.begin(), next.end());
        }
        return items;
    }
    // hooks may be null, and stateDir keeps every record inside the fixture's state folder.
    RenameOptions Options(const RenameHooks* hooks = nullptr) {
        RenameOptions options;
        options.stateDir = state.path();
        options.hooks = hooks;
        return options;
    }
    // Every file under its old name with its own content, and nothing else in the folder.
    void ExpectOriginals(int count) {
        std::set<std::string> expected;
        for (int i = 0; i < count; ++i) expected.insert(Name(i));
        // An ASSERT here returns only from this helper, not from the calling test.
        ASSERT_EQ(Listing(dir.path()), expected);
        for (int i = 0; i < count; ++i) ASSERT_EQ(ReadTextFile(dir.file(Name(i))), Name(i)) << i;
    }

    TempDir dir;
    TempDir state;
};

TEST_F(RenameRecoveryTest, BatchKilledAnywhereIsRestoredWithEveryFileIntact) {
    constexpr int kFiles = 5000;
    Make(kFiles);
    const std::vector<RenameItem> items = Chain(kFiles);
    // Moves 1..5000 park the files, 5001..10000 give them their new names.
    const struct {
        const char* where;
        size_t killAfterMove;  // 0: killed between the phases
    } points[] = {
        {"inside phase 1", 2500},
        {"between the phases", 0},
        {"inside phase 2", 7777},
        {"before the last move", 9999},
    };
    // The same folder serves every point, so each recovery must restore all files before the next
    // point starts.
    for (const auto& point : points) {
        SCOPED_TRACE(point.where);
        RenameHooks hooks;
        if (point.killAfterMove == 0) {
            // This hook runs after every file is parked and before any final rename.
            hooks.betweenPhases = [] { raise(SIGKILL); };
        } else {
            hooks.afterRename = [&point](size_t moves) {
                if (moves == point.killAfterMove) raise(SIGKILL);
            };
        }
        // Dying by SIGKILL means no cleanup inside ExecuteRenames ran.
        ASSERT_EQ(InChild([&] { ExecuteRenames(items, Options(&hooks)); }), SIGKILL);

        // The owner is dead, so its journal is offered, listing every file of the batch.
        std::vector<UnfinishedRenameBatch> batches = FindUnfinishedRenameBatches(state.path());
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ(batches[0].contents.entries.size(), static_cast<size_t>(kFiles));
        const std::vector<RecoveredFile> files = RecoverRenameBatch(batches[0], RecoverMode::Restore);
        ASSERT_EQ(files.size(), static_cast<size_t>(kFiles));
        // In Restore mode every file ends in state Failed, meaning it did not get its new name.
        for (const RecoveredFile& f : files) ASSERT_EQ(f.state, RenameState::Failed) << f.originalPath;
        ExpectOriginals(kFiles);
        EXPECT_TRUE(FindUnfinishedRenameBatches(state.path()).empty());
        // A completed recovery deletes the journal and leaves the state folder empty.
        EXPECT_EQ(Listing(state.path()), std::set<std::string>()) << "the journal is gone";
    }
}

TEST_F(RenameRecoveryTest, FinishingGivesEveryFileItsNewName) {
    constexpr int kFiles = 300;
    Make(kFiles);
    RenameHooks hooks;
    hooks.afterRename = [](size_t moves) {
        if (moves == 150) raise(SIGKILL);  // half the files parked, half still under their names
    };
    // The kill lands after 150 of the 300 parking moves.
    ASSERT_EQ(InChild([&] { ExecuteRenames(Chain(kFiles), Options(&hooks)); }), SIGKILL);
    std::vector<UnfinishedRenameBatch> batches = FindUnfinishedRenameBatches(state.path());
    ASSERT_EQ(batches.size(), 1u);
    // Finish completes the batch instead of undoing it, and the first file's status reads as a
    // completed rename.
    const std::vector<RecoveredFile> files = RecoverRenameBatch(batches[0], RecoverMode::Finish);
    EXPECT_EQ(files[0].status, L"已完成重命名");
    for (const RecoveredFile& f : files) ASSERT_EQ(f.state, RenameState::Renamed) << f.originalPath;
    // Each file now sits under the next name, so n0001 holds n0000's content and n0300 exists.
    for (int i = 0; i < kFiles; ++i) ASSERT_EQ(ReadTextFile(dir.file(Name(i + 1))), Name(i));
    EXPECT_EQ(Listing(dir.path()).size(), static_cast<size_t>(kFiles));
}

TEST_F(RenameRecoveryTest, RecoveryKilledItselfCanBeRecoveredAgain) {
    constexpr int kFiles = 400;
    Make(kFiles);
    RenameHooks batchHooks;
    batchHooks.afterRename = [](size_t moves) {
        // With 400 files, moves 1–400 park them and 401–800 rename them, so move 600 leaves 200
        // renamed and 200 parked.
        if (moves == 600) raise(SIGKILL);
    };
    ASSERT_EQ(InChild([&] { ExecuteRenames(Chain(kFiles), Options(&batchHooks)); }), SIGKILL);
    RenameHooks recoveryHooks;
    recoveryHooks.afterRename = [](size_t moves) {
        if (moves == 250) raise(SIGKILL);
    };
    // Finding and recovering run inside the child so the kill hits the recovery itself. The size
    // check keeps the child from indexing an empty result.
    ASSERT_EQ(InChild([&] {
                  std::vector<UnfinishedRenameBatch> batches = FindUnfinishedRenameBatches(state.path());
                  if (batches.size() == 1) RecoverRenameBatch(batches[0], RecoverMode::Restore, &recoveryHooks);
              }),
              SIGKILL);
    std::vector<UnfinishedRenameBatch> batches = FindUnfinishedRenameBatches(state.path());
    ASSERT_EQ(batches.size(), 1u);
    // The journal left by the interrupted recovery must still describe enough to bring the mixed
    // state back.
    RecoverRenameBatch(batches[0], RecoverMode::Restore);
    ExpectOriginals(kFiles);
}

TEST_F(RenameRecoveryTest, ATakenNameKeepsTheFileUnderItsTemporaryNameAndTheJournal) {
    Make(3);
    RenameHooks hooks;
    hooks.betweenPhases = [] { raise(SIGKILL); };
    std::vector<RenameItem> items = Chain(3);
    ASSERT_EQ(InChild([&] { ExecuteRenames(items, Options(&hooks)); }), SIGKILL);
    // Another program creates n0001, which is the second file's original name.
    WriteTextFile(dir.file(Name(1)), "saved meanwhile by another program");

    std::vector<UnfinishedRenameBatch> batches = FindUnfinishedRenameBatches(state.path());
    ASSERT_EQ(batches.size(), 1u);
    std::vector<RecoveredFile> files = RecoverRenameBatch(batches[0], RecoverMode::Restore);
    EXPECT_EQ(files[0].status, L"已恢复原文件名");
    // The second file cannot go home, so it stays under its temporary name, and files[1].path
    // points to it.
    ASSERT_EQ(files[1].state, RenameState::Stranded);
    EXPECT_EQ(files[1].status.rfind(L"文件名已被占用，文件保留为临时名 ~brimsel-rename-", 0), 0u) << files[1].status;
    EXPECT_EQ(ReadTextFile(files[1].path), Name(1));
    EXPECT_EQ(ReadTextFile(dir.file(Name(1))), "saved meanwhile by another program");
    batches.clear();  // lets go of the journal's lock

    // The journal stays until that file is home too.
    std::filesystem::remove(dir.file(Name(1)));
    // Once the name is free, the same journal is found again. The first file is already home and
    // reports no change.
    batches = FindUnfinishedRenameBatches(state.path());
    ASSERT_EQ(batches.size(), 1u);
    files = RecoverRenameBatch(batches[0], RecoverMode::Restore);
    EXPECT_EQ(files[0].status, L"文件名未改变");
    EXPECT_EQ(files[1].status, L"已恢复原文件名");
    ExpectOriginals(3);
    EXPECT_TRUE(FindUnfinishedRenameBatches(state.path()).empty());
}

TEST_F(RenameRecoveryTest, ARunningBatchIsNotOfferedForRecoveryAndACleanOneLeavesNoJournal) {
    Make(2);
    // Starts at 99 so that a hook which never ran fails the check.
    size_t seenWhileRunning = 99;
    RenameHooks hooks;
    hooks.betweenPhases = [&] { seenWhileRunning = FindUnfinishedRenameBatches(state.path()).size(); };
    RenameExecution run = ExecuteRenames(Chain(2), Options(&hooks));
    EXPECT_EQ(run.renamedCount, 2u);
    EXPECT_EQ(seenWhileRunning, 0u) << "its journal is locked by the living batch";
    // A clean batch deletes its journal and leaves only the undo record.
    EXPECT_EQ(Listing(state.path()), (std::set<std::string>{"last-rename.undo"}));
}

TEST_F(RenameRecoveryTest, JournalCutShortBeforeAnyMoveIsDroppedAndForeignFilesStay) {
    // Journal files following the rename-<n>-<n>.journal pattern that recorded no move are
    // dropped, as is a leftover .part file. A file not named that way stays untouched.
    WriteTextFile(state.file("rename-1-1.journal"), "brimsel-rename-journal 1\npid\t1\nR\t0\t/x/\ta\t~t\tb\t1\t2\n");
    WriteTextFile(state.file(".rename-1-2.part"), "brimsel-rename-journal 1\n");
    WriteTextFile(state.file("rename-notes.journal"), "my own notes\n");
    EXPECT_TRUE(FindUnfinishedRenameBatches(state.path()).empty());
    EXPECT_EQ(Listing(state.path()), (std::set<std::string>{"rename-notes.journal"}));
}

TEST_F(RenameRecoveryTest, BatchRefusesToStartWithoutAJournal) {
    Make(1);
    WriteTextFile(state.file("blocked"), "");
    RenameOptions options;
    options.stateDir = state.file("blocked/brimsel");  // below a file: cannot be created
    RenameExecution run = ExecuteRenames(Chain(1), options);
    EXPECT_EQ(run.renamedCount, 0u);
    // Without a journal nothing is moved, and the first row's status starts with the message that
    // the record could not be written.
    EXPECT_EQ(run.rows[0].status.rfind(L"无法写入重命名记录：", 0), 0u) << run.rows[0].status;
    ExpectOriginals(1);
}

TEST_F(RenameRecoveryTest, UndoRecordSurvivesTheProcessAndKeepsWhatCouldNotBeUndone) {
    // Names with a line feed, a tab and a percent sign survive the record's text form.
    const std::string odd = "odd\n\t%41.txt";
    WriteTextFile(dir.file(odd), "odd");
    WriteTextFile(dir.file("b"), "b");
    RenameItem a{dir.file(odd), 0, L"", L"a2"}, b{dir.file("b"), 0, L"", L"b2"};
    // Running the batch in a child forces the undo record to be read back from disk.
    ASSERT_EQ(InChild([&] { ExecuteRenames({a, b}, Options()); }), 0);
    ASSERT_EQ(Listing(dir.path()), (std::set<std::string>{"a2", "b2"}));

    RenameUndoRecord record;
    ASSERT_TRUE(LoadLastRenameUndo(state.path(), record));
    ASSERT_EQ(record.steps.size(), 2u);
    EXPECT_EQ(record.steps[0].originalPath, dir.file(odd));
    // Taking b's original name makes its undo step fail while the other step succeeds.
    WriteTextFile(dir.file("b"), "taken meanwhile");
    RenameExecution undo = UndoRenames(record, Options());
    // The odd name holding a line feed, a tab and a percent sign is restored exactly.
    EXPECT_EQ(undo.rows[0].state, RenameState::Renamed);
    EXPECT_EQ(ReadTextFile(dir.file(odd)), "odd");
    EXPECT_EQ(undo.rows[1].status, L"目标文件已存在");

    ASSERT_TRUE(LoadLastRenameUndo(state.path(), record));
    ASSERT_EQ(record.steps.size(), 1u) << "the step that failed stays for another try";
    EXPECT_EQ(record.steps[0].renamedPath, dir.file("b2"));
    std::filesystem::remove(dir.file("b"));
    // Once the name is free, a retry undoes the remaining step, and the record is then removed.
    EXPECT_EQ(UndoRenames(record, Options()).renamedCount, 1u);
    EXPECT_FALSE(LoadLastRenameUndo(state.path(), record));
    EXPECT_EQ(ReadTextFile(dir.file("b")), "b");
}

TEST_F(RenameRecoveryTest, StopWhileParkingRollsBackAndStopWhileRenamingFinishes) {
    constexpr int kFiles = 50;
    Make(kFiles);
    std::atomic<bool> stop{false};
    RenameHooks hooks;
    size_t stopAt = 20;  // inside phase 1
    hooks.afterRename = [&](size_t moves) {
        // ExecuteRenames checks *options.stop between moves. Stopping at move 20 falls during
        // parking, so every file is rolled back.
        if (moves == stopAt) stop = true;
    };
    RenameOptions options = Options(&hooks);
    options.stop = &stop;
    RenameExecution run = ExecuteRenames(Chain(kFiles), options);
    EXPECT_TRUE(run.interrupted);
    EXPECT_EQ(run.renamedCount, 0u);
    EXPECT_EQ(run.rows[0].status, L"已取消，文件名未改变");
    ExpectOriginals(kFiles);

    stop = false;
    // 50 + 5 = 55 falls after all 50 parking moves, so the stop is honoured only once every rename
    // has finished.
    stopAt = kFiles + 5;  // inside phase 2
    run = ExecuteRenames(Chain(kFiles), options);
    EXPECT_TRUE(run.interrupted);
    EXPECT_EQ(run.renamedCount, static_cast<size_t>(kFiles));
    for (int i = 0; i < kFiles; ++i) ASSERT_EQ(ReadTextFile(dir.file(Name(i + 1))), Name(i));
    // Neither stopped run leaves a journal behind.
    EXPECT_TRUE(FindUnfinishedRenameBatches(state.path()).empty());
}

TEST(RenameByLinkTest, OldNameIsRemovedOnlyWhileItIsStillTheLinkedFile) {
    TempDir dir;
    WriteTextFile(dir.file("a"), "mine");
    // Another program saves a new version of "a" (write aside, rename over) between our two steps.
    int rc = RenameNoReplaceByLink(dir.file("a"), dir.file("b"), [&] {
        WriteTextFile(dir.file("a.new"), "their fresh save");
        std::filesystem::rename(dir.file("a.new"), dir.file("a"));
    });
    // The source had become a different file, so the link b is taken back and the newer a stays.
    EXPECT_EQ(rc, kRenameSourceReplaced);
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a"}));
    EXPECT_EQ(ReadTextFile(dir.file("a")), "their fresh save");

    // The old name removed meanwhile: our link may be the file's last name, so it stays.
    rc = RenameNoReplaceByLink(dir.file("a"), dir.file("c"), [&] { std::filesystem::remove(dir.file("a")); });
    // The source is gone, so the link c remains as the only name and the call succeeds.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"c"}));
    EXPECT_EQ(ReadTextFile(dir.file("c")), "their fresh save");
}

TEST_F(RenameRecoveryTest, ForcedLinkFallbackRunsAndRecoversWholeBatches) {
    // This switch holds for the whole process, and the forked child inherits it, until it is
    // turned off after the second batch.
    ForceRenameByLink(true);
    constexpr int kFiles = 200;
    Make(kFiles);
    RenameHooks hooks;
    hooks.afterRename = [](size_t moves) {
        // With 200 files, move 300 falls inside the renaming phase.
        if (moves == 300) raise(SIGKILL);
    };
    ASSERT_EQ(InChild([&] { ExecuteRenames(Chain(kFiles), Options(&hooks)); }), SIGKILL);
    std::vector<UnfinishedRenameBatch> batches = FindUnfinishedRenameBatches(state.path());
    ASSERT_EQ(batches.size(), 1u);
    RecoverRenameBatch(batches[0], RecoverMode::Restore);
    ExpectOriginals(kFiles);
    RenameExecution run = ExecuteRenames(Chain(kFiles), Options());
    ForceRenameByLink(false);
    EXPECT_EQ(run.renamedCount, static_cast<size_t>(kFiles));
    // The last file, n0199, now sits under n0200.
    EXPECT_EQ(ReadTextFile(dir.file(Name(kFiles))), Name(kFiles - 1));
}

}  // namespace
}  // namespace brimsel
