#include "rename/rename_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <map>
#include <set>
#include <tuple>

#include "base/text.h"
#include "rename/rename_display.h"
#include "rename/rename_engine.h"
#include "rename/rename_journal.h"
#include "rename/rename_no_replace.h"

namespace brimsel {

const wchar_t* const kRenameStatusReady = L"就绪";
const wchar_t* const kRenameStatusEmptyName = L"新文件名为空";
const wchar_t* const kRenameStatusBadCharacter = L"新文件名含有非法字符";
const wchar_t* const kRenameStatusControlChar = L"新文件名含有控制字符";
const wchar_t* const kRenameStatusDotName = L"新文件名不能是 . 或 ..";
const wchar_t* const kRenameStatusTooLong = L"新文件名过长";
const wchar_t* const kRenameStatusUnchanged = L"新旧文件名相同";
const wchar_t* const kRenameStatusMissing = L"文件不存在";
const wchar_t* const kRenameStatusIsFolder = L"不能重命名文件夹";
const wchar_t* const kRenameStatusSameFile = L"与第%d行是同一文件";
const wchar_t* const kRenameStatusCollision = L"与第%d行的新文件名冲突";
const wchar_t* const kRenameStatusReadOnly = L"所在目录不可写";
const wchar_t* const kRenameStatusTargetExists = L"目标文件已存在";
const wchar_t* const kRenameStatusBadEncoding = L"文件名不是有效的 UTF-8 文本";
const wchar_t* const kRenameStatusRenamed = L"重命名成功";
const wchar_t* const kRenameStatusUndone = L"已撤销重命名";
const wchar_t* const kRenameStatusFailed = L"重命名失败：";
const wchar_t* const kRenameStatusRolledBack = L"已还原：第%d行未能重命名";
const wchar_t* const kRenameStatusStranded = L"未能还原，文件现名 %ls：";
const wchar_t* const kRenameStatusCancelled = L"已取消，文件名未改变";
const wchar_t* const kRenameStatusNoJournal = L"无法写入重命名记录：";

namespace {

// The texts formatted here are short (a row number, one file name).
std::wstring FormatText(const wchar_t* format, ...) {
    wchar_t buffer[2048];
    va_list args;
    va_start(args, format);
    int written = std::vswprintf(buffer, sizeof buffer / sizeof buffer[0], format, args);
    va_end(args);
    return written < 0 ? std::wstring(format) : std::wstring(buffer, static_cast<size_t>(written));
}

}  // namespace

std::wstring RenameReasonText(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS: return L"没有权限";
        case ENOENT: return kRenameStatusMissing;
        case EEXIST:
        case ENOTEMPTY: return kRenameStatusTargetExists;
        case ENAMETOOLONG: return kRenameStatusTooLong;
        case EBUSY: return L"文件正被使用";
        case kRenameSourceReplaced: return L"文件已被其他程序替换";
        default: return nek_cppbase::AnsiToWide(std::strerror(err));
    }
}

namespace {

std::wstring ReasonText(int err) { return RenameReasonText(err); }

// Splits at the last '/', keeping it with the directory ("" for a bare name): on POSIX a
// backslash is an ordinary character of a file name.
void SplitPath(const std::string& path, std::string& dir, std::string& name) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir.clear();
        name = path;
    } else {
        dir = path.substr(0, slash + 1);
        name = path.substr(slash + 1);
    }
}

// A directory entry: the folder's identity (so "d/./a" and "d/a" are one entry) and a name.
using EntryKey = std::tuple<dev_t, ino_t, std::string>;

// One row of the batch with narrow names, before the disk is consulted.
struct Target {
    std::string path;
    std::string newName;
    bool blocked = false;
    std::wstring status;
};

enum class Where { Old, Temp, New };

struct Row {
    std::string dir;
    std::string oldName;
    std::string newName;
    std::string newPath;
    EntryKey sourceKey;
    EntryKey targetKey;
    struct stat source {};
    bool candidate = false;
    int dependsOn = -1;  // the row whose file now holds our new name and moves away first
    RenameRowResult result;
    // Execution.
    Where where = Where::Old;
    std::string tempPath;
    int error = 0;
    int rolledBackFor = -1;  // moved back because that row needed its old name again
    bool settled = false;    // must not be moved again while restoring others
    bool cancelled = false;  // moved back because the batch was stopped
    size_t journalIndex = 0;
};

void Block(Row& row, std::wstring status) {
    row.candidate = false;
    row.result.state = RenameState::Blocked;
    row.result.status = std::move(status);
}

std::vector<Row> Plan(const std::vector<Target>& targets) {
    std::vector<Row> rows(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        const Target& t = targets[i];
        Row& r = rows[i];
        SplitPath(t.path, r.dir, r.oldName);
        r.result.path = t.path;
        if (t.blocked) {
            Block(r, t.status);
            continue;
        }
        r.newName = t.newName;
        r.newPath = r.dir + r.newName;
        if (r.newName.empty()) {
            Block(r, kRenameStatusEmptyName);
        } else if (r.newName.find('/') != std::string::npos) {
            Block(r, kRenameStatusBadCharacter);
        } else if (r.newName == "." || r.newName == "..") {
            Block(r, kRenameStatusDotName);
        } else if (r.newName == r.oldName) {
            Block(r, kRenameStatusUnchanged);
        } else {
            const std::string statDir = r.dir.empty() ? "." : r.dir;
            struct stat d {};
            if (r.oldName.empty() || lstat(t.path.c_str(), &r.source) != 0 ||
                stat(statDir.c_str(), &d) != 0) {
                Block(r, kRenameStatusMissing);
                continue;
            }
            if (S_ISDIR(r.source.st_mode)) {
                Block(r, kRenameStatusIsFolder);
                continue;
            }
            long nameMax = pathconf(statDir.c_str(), _PC_NAME_MAX);
            if (nameMax <= 0) nameMax = 255;
            if (r.newName.size() > static_cast<size_t>(nameMax)) {
                Block(r, kRenameStatusTooLong);
                continue;
            }
            r.sourceKey = {d.st_dev, d.st_ino, r.oldName};
            r.targetKey = {d.st_dev, d.st_ino, r.newName};
            r.candidate = true;
        }
    }

    // The same file twice: only its first row may rename it.
    std::map<EntryKey, size_t> sourceOwner;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].candidate) continue;
        auto [it, inserted] = sourceOwner.emplace(rows[i].sourceKey, i);
        if (!inserted) {
            Block(rows[i], FormatText(kRenameStatusSameFile, static_cast<int>(it->second + 1)));
        }
    }

    // Two rows wanting one name in one folder: neither gets it.
    std::map<EntryKey, std::vector<size_t>> wanted;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].candidate) wanted[rows[i].targetKey].push_back(i);
    for (const auto& [key, group] : wanted) {
        if (group.size() < 2) continue;
        for (size_t i : group) {
            size_t other = group[0] == i ? group[1] : group[0];
            Block(rows[i], FormatText(kRenameStatusCollision, static_cast<int>(other + 1)));
        }
    }

    for (Row& r : rows) {
        if (!r.candidate) continue;
        const std::string statDir = r.dir.empty() ? "." : r.dir;
        if (access(statDir.c_str(), W_OK | X_OK) != 0) Block(r, kRenameStatusReadOnly);
    }

    // An existing file under the new name is fine only when its own row moves it away.
    sourceOwner.clear();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].candidate) sourceOwner.emplace(rows[i].sourceKey, i);
    std::vector<size_t> newlyBlocked;
    for (size_t i = 0; i < rows.size(); ++i) {
        Row& r = rows[i];
        if (!r.candidate) continue;
        struct stat existing {};
        if (lstat(r.newPath.c_str(), &existing) != 0) {
            if (errno == ENOENT) continue;
            Block(r, ReasonText(errno));
            newlyBlocked.push_back(i);
            continue;
        }
        auto owner = sourceOwner.find(r.targetKey);
        if (owner != sourceOwner.end()) {
            r.dependsOn = static_cast<int>(owner->second);
        } else if (existing.st_dev == r.source.st_dev && existing.st_ino == r.source.st_ino) {
            // The file itself under another spelling (a case-insensitive file system): the
            // two-phase rename changes the spelling; a hard link is refused by the kernel.
        } else {
            Block(r, kRenameStatusTargetExists);
            newlyBlocked.push_back(i);
        }
    }
    std::multimap<size_t, size_t> dependents;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].candidate && rows[i].dependsOn >= 0)
            dependents.emplace(static_cast<size_t>(rows[i].dependsOn), i);
    while (!newlyBlocked.empty()) {
        size_t blocked = newlyBlocked.back();
        newlyBlocked.pop_back();
        auto [first, last] = dependents.equal_range(blocked);
        for (auto it = first; it != last; ++it) {
            if (!rows[it->second].candidate) continue;
            Block(rows[it->second], kRenameStatusTargetExists);
            newlyBlocked.push_back(it->second);
        }
    }

    for (Row& r : rows) {
        if (!r.candidate) continue;
        r.result.state = RenameState::Ready;
        r.result.status = kRenameStatusReady;
    }
    return rows;
}

std::vector<Target> TargetsFromItems(const std::vector<RenameItem>& items) {
    std::vector<Target> targets(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const RenameItem& item = items[i];
        Target& t = targets[i];
        t.path = item.path;
        if (item.engineResult != 0) {
            t.blocked = true;
            t.status = item.engineMessage.empty() ? L"无法生成新文件名" : item.engineMessage;
        } else if (HasControlChar(item.newName)) {
            // A line break or an escape sequence in a name makes every later listing lie.
            t.blocked = true;
            t.status = kRenameStatusControlChar;
        } else if (item.newName.find_first_of(L"/\\") != std::wstring::npos) {
            // A backslash is legal on POSIX, but our own path splitting (and Windows) would
            // take it for a separator and the next run would see a different name.
            t.blocked = true;
            t.status = kRenameStatusBadCharacter;
        } else {
            t.newName = nek_cppbase::WideToAnsi(item.newName);
            // A character the narrow encoding cannot hold (a lone surrogate) would turn into
            // U+FFFD on disk: the file would not get the name the preview showed.
            if (nek_cppbase::AnsiToWide(t.newName) != item.newName) {
                t.blocked = true;
                t.status = kRenameStatusBadCharacter;
            }
        }
    }
    return targets;
}

class Executor {
public:
    Executor(std::vector<Row>& rows, const RenameOptions& options) : rows_(rows), options_(options) {
        for (const Row& r : rows_) {
            reserved_.insert(r.oldName);
            reserved_.insert(r.newName);
        }
        for (size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].candidate) targetOwner_.emplace(rows_[i].targetKey, i);
    }

    // Temporary names are fixed before the journal is written, so that it can name them.
    void AssignTempNames() {
        for (Row& r : rows_)
            if (r.candidate) r.tempPath = r.dir + NextTempName();
    }

    void SetJournal(RenameJournal* journal) { journal_ = journal; }
    bool interrupted() const { return interrupted_; }

    void Run() {
        const RenameHooks* hooks = options_.hooks;
        size_t total = 0, done = 0;
        for (const Row& r : rows_) total += r.candidate ? 1 : 0;
        for (Row& r : rows_) {
            if (!r.candidate) continue;
            if (StopRequested()) {
                interrupted_ = true;
                break;
            }
            r.error = MoveToTemp(r, r.result.path);
            if (r.error == 0) {
                r.where = Where::Temp;
                Progress(RenamePhase::MovingAside, ++done, total);
            }
        }
        if (interrupted_) {
            // Stopped while files were moving aside: every one goes back, nothing is renamed.
            std::vector<size_t> pending;
            for (size_t i = 0; i < rows_.size(); ++i) {
                if (rows_[i].where != Where::Temp) continue;
                rows_[i].cancelled = true;
                pending.push_back(i);
            }
            Restore(pending);
            return;
        }
        if (hooks && hooks->betweenPhases) hooks->betweenPhases();
        if (journal_) journal_->MarkPhase(1);
        std::vector<size_t> pending;
        total = done = 0;
        for (const Row& r : rows_) total += r.where == Where::Temp ? 1 : 0;
        for (size_t i = 0; i < rows_.size(); ++i) {
            Row& r = rows_[i];
            if (r.where != Where::Temp) continue;
            r.error = RenameNoReplace(r.tempPath, r.newPath);
            if (r.error == 0) {
                r.where = Where::New;
                Moved();
                Progress(RenamePhase::Renaming, ++done, total);
            } else {
                pending.push_back(i);
            }
        }
        // A stop request here is answered by finishing: no file is left under a temporary name.
        if (StopRequested()) interrupted_ = true;
        Restore(pending);
    }

private:
    bool StopRequested() const { return options_.stop && options_.stop->load(std::memory_order_relaxed); }

    void Moved() {
        ++moves_;
        if (options_.hooks && options_.hooks->afterRename) options_.hooks->afterRename(moves_);
    }

    void Progress(RenamePhase phase, size_t done, size_t total) {
        if (options_.progress) options_.progress(phase, done, total);
    }

    std::string NextTempName() {
        for (;;) {
            // Visible on purpose: should a file ever stay parked, the user must find it.
            std::string name = "~brimsel-rename-" + std::to_string(getpid()) + "-" +
                               std::to_string(counter_++) + ".tmp";
            if (!reserved_.count(name)) return name;
        }
    }

    // Moves the row's file from `from` to its temporary name, or to a fresh one (journaled
    // before the file goes there) when another file holds it.
    int MoveToTemp(Row& r, const std::string& from) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (attempt > 0 || r.tempPath.empty()) {
                const std::string name = NextTempName();
                if (journal_) {
                    if (int rc = journal_->SetTempName(r.journalIndex, name); rc != 0) return rc;
                }
                r.tempPath = r.dir + name;
            }
            int rc = RenameNoReplace(from, r.tempPath);
            if (rc == 0) {
                Moved();
                return 0;
            }
            if (rc != EEXIST) return rc;
        }
        return EEXIST;
    }

    // Puts every row in `pending` back under its old name. When a renamed row already holds
    // that name, it is moved aside first and restored in turn, down the chain.
    void Restore(std::vector<size_t> pending) {
        while (!pending.empty()) {
            size_t i = pending.back();
            pending.pop_back();
            Row& r = rows_[i];
            for (;;) {
                int rc = RenameNoReplace(r.tempPath, r.result.path);
                if (rc == 0) {
                    Moved();
                    r.where = Where::Old;
                    break;
                }
                if (rc == EEXIST && !r.cancelled) {
                    auto holder = targetOwner_.find(r.sourceKey);
                    if (holder != targetOwner_.end()) {
                        Row& h = rows_[holder->second];
                        if (h.where == Where::New && !h.settled &&
                            MoveToTemp(h, h.newPath) == 0) {
                            h.where = Where::Temp;
                            h.rolledBackFor = static_cast<int>(i);
                            pending.push_back(holder->second);
                            continue;
                        }
                    }
                }
                // The old name is gone for good: the new one is the next best home.
                r.settled = true;
                if (RenameNoReplace(r.tempPath, r.newPath) == 0) {
                    Moved();
                    r.where = Where::New;
                    r.rolledBackFor = -1;
                    r.cancelled = false;
                } else if (r.error == 0) {
                    r.error = rc;
                }
                break;
            }
        }
    }

    std::vector<Row>& rows_;
    const RenameOptions& options_;
    RenameJournal* journal_ = nullptr;
    std::set<std::string> reserved_;
    std::map<EntryKey, size_t> targetOwner_;
    unsigned counter_ = 0;
    size_t moves_ = 0;
    bool interrupted_ = false;
};

JournalEntry EntryOf(const Row& r, size_t index) {
    JournalEntry e;
    e.row = index;
    e.dir = r.dir;
    e.oldName = r.oldName;
    std::string dir;
    SplitPath(r.tempPath, dir, e.tempName);
    e.newName = r.newName;
    e.dev = r.source.st_dev;
    e.ino = r.source.st_ino;
    return e;
}

RenameExecution Execute(const std::vector<Target>& targets, const RenameOptions& options,
                        const wchar_t* successText, const RenameUndoRecord* undoing) {
    std::vector<Row> rows = Plan(targets);
    Executor executor(rows, options);
    executor.AssignTempNames();

    std::vector<JournalEntry> entries;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].candidate) continue;
        rows[i].journalIndex = entries.size();
        entries.push_back(EntryOf(rows[i], i));
    }
    RenameJournal journal;
    const bool journaled = options.journal && !entries.empty();
    const std::string stateDir =
        !journaled ? std::string() : options.stateDir.empty() ? DefaultRenameStateDir() : options.stateDir;
    if (journaled) {
        const int rc = stateDir.empty() ? ENOENT : journal.Create(stateDir, entries);
        if (rc != 0) {
            // Without a record of the temporary names a crash could strand every file.
            for (Row& r : rows)
                if (r.candidate) Block(r, kRenameStatusNoJournal + ReasonText(rc));
        } else {
            executor.SetJournal(&journal);
        }
    }
    executor.Run();

    RenameExecution execution;
    execution.interrupted = executor.interrupted();
    std::vector<JournalEntry> stranded;
    std::set<std::string> dirs;
    for (size_t i = 0; i < rows.size(); ++i) {
        Row& r = rows[i];
        RenameRowResult result = r.result;
        if (r.candidate) {
            dirs.insert(r.dir);
            switch (r.where) {
                case Where::New:
                    result.state = RenameState::Renamed;
                    result.status = successText;
                    result.path = r.newPath;
                    execution.undo.steps.push_back({i, r.newPath, r.result.path});
                    ++execution.renamedCount;
                    break;
                case Where::Old:
                    result.state = RenameState::Failed;
                    result.status =
                        r.cancelled ? std::wstring(kRenameStatusCancelled)
                        : r.rolledBackFor >= 0
                            ? FormatText(kRenameStatusRolledBack, r.rolledBackFor + 1)
                            : kRenameStatusFailed + ReasonText(r.error);
                    break;
                case Where::Temp: {
                    std::string dir, name;
                    SplitPath(r.tempPath, dir, name);
                    result.state = RenameState::Stranded;
                    result.status = FormatText(kRenameStatusStranded,
                                               EscapeControlChars(nek_cppbase::AnsiToWide(name)).c_str()) +
                                    ReasonText(r.error);
                    result.path = r.tempPath;
                    stranded.push_back(EntryOf(r, i));
                    break;
                }
            }
        }
        execution.rows.push_back(std::move(result));
    }

    if (journal.path().empty()) return execution;
    journal.MarkPhase(2);
    // The renames reach the disk before the record that they happened replaces the journal.
    for (const std::string& dir : dirs) SyncDirectory(dir);
    if (undoing) {
        SaveLastRenameUndo(stateDir, UndoLeftOver(*undoing, execution));
    } else if (!execution.undo.steps.empty()) {
        SaveLastRenameUndo(stateDir, execution.undo);
    }
    // A file left under a temporary name keeps a journal of its own, for a later recovery.
    if (!stranded.empty()) {
        RenameJournal leftover;
        leftover.Create(stateDir, stranded);
    }
    journal.Remove();
    return execution;
}

}  // namespace

std::vector<RenameItem> ComputeRenameItems(const std::vector<std::string>& paths,
                                           const std::wstring& oldRuleText,
                                           const std::wstring& newRuleText) {
    std::vector<RenameItem> items;
    items.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        RenameItem item;
        item.path = paths[i];
        std::string dir, name;
        SplitPath(paths[i], dir, name);
        const std::wstring wideName = nek_cppbase::AnsiToWide(name);
        // Undecodable bytes survive the wide round trip as escapes, which no rule can match.
        if (std::any_of(wideName.begin(), wideName.end(), nek_cppbase::IsEscapedByteChar)) {
            item.engineResult = kRenameItemBadEncoding;
            item.engineMessage = kRenameStatusBadEncoding;
        } else {
            RenameError error;
            item.engineResult =
                RenameFileName(nek_cppbase::AnsiToWide(paths[i]).c_str(), oldRuleText.c_str(),
                               newRuleText.c_str(), static_cast<int>(i + 1), item.newName, &error);
            item.engineMessage = error.message;
            if (item.engineResult != 0) item.newName.clear();
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<RenameRowResult> PlanRenames(const std::vector<RenameItem>& items) {
    std::vector<Row> rows = Plan(TargetsFromItems(items));
    std::vector<RenameRowResult> results;
    results.reserve(rows.size());
    for (Row& r : rows) results.push_back(std::move(r.result));
    return results;
}

RenameExecution ExecuteRenames(const std::vector<RenameItem>& items, const RenameOptions& options) {
    return Execute(TargetsFromItems(items), options, kRenameStatusRenamed, nullptr);
}

RenameUndoRecord UndoLeftOver(const RenameUndoRecord& record, const RenameExecution& run) {
    RenameUndoRecord left;
    for (size_t k = 0; k < record.steps.size() && k < run.rows.size(); ++k) {
        if (run.rows[k].state == RenameState::Renamed) continue;
        RenameUndoStep again = record.steps[k];
        again.renamedPath = run.rows[k].path;
        left.steps.push_back(std::move(again));
    }
    return left;
}

RenameExecution UndoRenames(const RenameUndoRecord& record, const RenameOptions& options) {
    std::vector<Target> targets(record.steps.size());
    for (size_t i = 0; i < record.steps.size(); ++i) {
        const RenameUndoStep& step = record.steps[i];
        std::string renamedDir, renamedName, originalDir, originalName;
        SplitPath(step.renamedPath, renamedDir, renamedName);
        SplitPath(step.originalPath, originalDir, originalName);
        targets[i].path = step.renamedPath;
        targets[i].newName = originalName;
        if (renamedDir != originalDir) {
            targets[i].blocked = true;
            targets[i].status = kRenameStatusBadCharacter;
        }
    }
    RenameExecution execution = Execute(targets, options, kRenameStatusUndone, &record);
    for (RenameUndoStep& step : execution.undo.steps) step.row = record.steps[step.row].row;
    return execution;
}

}  // namespace brimsel
