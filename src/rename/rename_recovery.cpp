/*
 * Finds rename batches whose process is gone and moves their files to their old or new names.
 * FindUnfinishedRenameBatches scans the state folder in name order, skips journals whose lock is
 * held, deletes ".part" files and journals cut short before their "B" line, and hands back each
 * remaining batch still holding its lock. RecoverRenameBatch finds each file by device and inode,
 * moves files in two passes through RenameNoReplace, reports one row per entry, syncs the touched
 * folders and removes the journal unless a file is left under a temporary name.
 */
#include "rename/rename_recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <set>

#include "base/text.h"
#include "rename/rename_display.h"
#include "rename/rename_no_replace.h"

namespace brimsel {

const wchar_t* const kRecoverStatusRestored = L"已恢复原文件名";
const wchar_t* const kRecoverStatusUnchanged = L"文件名未改变";
const wchar_t* const kRecoverStatusFinished = L"已完成重命名";
const wchar_t* const kRecoverStatusAlreadyNew = L"已是新文件名";
const wchar_t* const kRecoverStatusKeptNew = L"原文件名已被占用，保留新文件名";
const wchar_t* const kRecoverStatusKeptOld = L"新文件名已被占用，保留原文件名";
const wchar_t* const kRecoverStatusKeptTemp = L"文件名已被占用，文件保留为临时名 %ls";
const wchar_t* const kRecoverStatusNotFound = L"找不到文件，可能已被移动或删除";

namespace {

enum class At { Old, Temp, New, Missing };

// The name must be longer than prefix and suffix together: "rename-.journal" is refused,
// "rename-4711-9.journal" accepted.
bool HasPrefixAndSuffix(const std::string& name, const std::string& prefix, const std::string& suffix) {
    return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The name that holds this very file (same device and inode); the temporary name first, as
// only our batch can have put the file there.
At Locate(const JournalEntry& e) {
    auto holds = [&e](const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 && st.st_dev == e.dev && st.st_ino == e.ino;
    };
    // A file can briefly hold two names during the hard-link fallback; the earlier name in this
    // order is the one reported.
    if (holds(e.TempPath())) return At::Temp;
    if (holds(e.OldPath())) return At::Old;
    if (holds(e.NewPath())) return At::New;
    return At::Missing;
}

class Mover {
public:
    explicit Mover(const RenameHooks* hooks) : hooks_(hooks) {}
    // Counts only successful moves and passes the running count (1, 2, …) to afterRename; a failed
    // move, including one refused because the target exists, leaves the file where it was.
    bool Move(const std::string& from, const std::string& to) {
        if (RenameNoReplace(from, to) != 0) return false;
        ++moves_;
        if (hooks_ && hooks_->afterRename) hooks_->afterRename(moves_);
        return true;
    }

private:
    const RenameHooks* hooks_;
    size_t moves_ = 0;
};

std::wstring KeptTempText(const JournalEntry& e) {
    const std::wstring name = EscapeControlChars(nek_cppbase::AnsiToWide(e.tempName));
    // The "%ls" in the format is replaced by the name, so format length plus name length plus one
    // always fits; a negative result gives an empty text.
    std::wstring text(std::wcslen(kRecoverStatusKeptTemp) + name.size() + 1, L'\0');
    const int n = std::swprintf(text.data(), text.size(), kRecoverStatusKeptTemp, name.c_str());
    text.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return text;
}

}  // namespace

std::vector<UnfinishedRenameBatch> FindUnfinishedRenameBatches(const std::string& stateDirGiven) {
    const std::string stateDir = stateDirGiven.empty() ? DefaultRenameStateDir() : stateDirGiven;
    std::vector<UnfinishedRenameBatch> found;
    if (stateDir.empty()) return found;
    std::vector<std::string> names;
    if (DIR* dir = opendir(stateDir.c_str())) {
        while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
        closedir(dir);
    }
    // Sorted by name so the order of batches is the same on every run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const bool journal = HasPrefixAndSuffix(name, "rename-", ".journal");
        const bool part = HasPrefixAndSuffix(name, ".rename-", ".part");
        if (!journal && !part) continue;
        const std::string path = stateDir + "/" + name;
        // O_NOFOLLOW keeps a symbolic link under a journal name from being opened.
        UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        // A batch that is still running holds the lock.
        if (fd.get() < 0 || flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        UnfinishedRenameBatch batch;
        // Deleted here: ".part" files, and readable journals without "B" or without entries. A
        // journal ReadRenameJournal refuses keeps no entries and is skipped below without being
        // deleted.
        if (part || (ReadRenameJournal(path, batch.contents) &&
                     (!batch.contents.complete || batch.contents.entries.empty()))) {
            // Cut short before its first rename: nothing moved, nothing to put right.
            unlink(path.c_str());
            continue;
        }
        if (batch.contents.entries.empty()) continue;  // not one of ours: leave it alone
        batch.journalPath = path;
        batch.lock = std::move(fd);
        found.push_back(std::move(batch));
    }
    return found;
}

std::vector<RecoveredFile> RecoverRenameBatch(UnfinishedRenameBatch& batch, RecoverMode mode,
                                              const RenameHooks* hooks) {
    // at follows each file as moves succeed; found keeps where it was at the start, for the status
    // texts and the restore fallback.
    const std::vector<JournalEntry>& entries = batch.contents.entries;
    std::vector<At> at(entries.size());
    std::vector<At> found(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) found[i] = at[i] = Locate(entries[i]);

    // Two passes, as in the batch itself: first everything of ours that stands in a way goes
    // to its temporary name, then every file moves to where it belongs.
    Mover mover(hooks);
    // The names that may block others: Restore first clears new names, Finish old names. Swapping
    // "a" and "b" this way sends both files to their temporary names in pass one, then each to its
    // target in pass two.
    const At away = mode == RecoverMode::Restore ? At::New : At::Old;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (at[i] != away) continue;
        const JournalEntry& e = entries[i];
        if (mover.Move(away == At::New ? e.NewPath() : e.OldPath(), e.TempPath())) at[i] = At::Temp;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const JournalEntry& e = entries[i];
        if (mode == RecoverMode::Restore) {
            if (at[i] == At::Temp) {
                // If the old name is taken, a file first found under its new name goes back there.
                if (mover.Move(e.TempPath(), e.OldPath()))
                    at[i] = At::Old;
                else if (found[i] == At::New && mover.Move(e.TempPath(), e.NewPath()))
                    at[i] = At::New;  // back where it was: a better home than a temporary name
            } else if (at[i] == At::New && mover.Move(e.NewPath(), e.OldPath())) {
                at[i] = At::Old;
            }
        } else if (at[i] == At::Temp) {
            if (mover.Move(e.TempPath(), e.NewPath()))
                at[i] = At::New;
            else if (mover.Move(e.TempPath(), e.OldPath()))
                at[i] = At::Old;
        }
    }

    std::vector<RecoveredFile> files;
    std::set<std::string> dirs;
    bool anyTemp = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const JournalEntry& e = entries[i];
        RecoveredFile f;
        f.originalPath = e.OldPath();
        f.newPath = e.NewPath();
        dirs.insert(e.dir);
        switch (at[i]) {
            case At::Old:
                f.state = RenameState::Failed;
                f.path = e.OldPath();
                // Under Finish a file left at its old name could not reach its new one; under
                // Restore it was either there from the start or moved back.
                f.status = mode == RecoverMode::Finish ? kRecoverStatusKeptOld
                           : found[i] == At::Old       ? kRecoverStatusUnchanged
                                                       : kRecoverStatusRestored;
                break;
            case At::New:
                f.state = RenameState::Renamed;
                f.path = e.NewPath();
                f.status = mode == RecoverMode::Restore ? kRecoverStatusKeptNew
                           : found[i] == At::New        ? kRecoverStatusAlreadyNew
                                                        : kRecoverStatusFinished;
                break;
            case At::Temp:
                f.state = RenameState::Stranded;
                f.path = e.TempPath();
                f.status = KeptTempText(e);
                anyTemp = true;
                break;
            case At::Missing:
                f.state = RenameState::Blocked;
                f.path = e.OldPath();
                f.status = kRecoverStatusNotFound;
                break;
        }
        files.push_back(std::move(f));
    }
    // Each folder is synced once thanks to the set; failures are not reported.
    for (const std::string& dir : dirs) SyncDirectory(dir);
    // A file still under its temporary name keeps the journal: it tells where the file belongs.
    if (!anyTemp) {
        unlink(batch.journalPath.c_str());
        // The lock stays in batch.lock until the batch is destroyed.
        SyncDirectory(batch.journalPath.substr(0, batch.journalPath.rfind('/')));
    }
    return files;
}

}  // namespace brimsel
