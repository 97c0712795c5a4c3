#pragma once
// Checking and carrying out a batch of renames on disk, and undoing the last one.
//
// Every rename is a no-replace rename, done in two phases through temporary names in the
// same folder, so chains (a->b, b->c) and swaps (a->b, b->a) work and no existing file is
// ever overwritten. When a row fails half-way its file goes back to its old name, together
// with any row that had already moved onto that name: files end under their old or their
// new name, never under a temporary one (short of the folder changing under our feet).
// A journal written before the first move lets a batch cut short by a crash be put right.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace brimsel {

// One file of a batch and what the engine made of its name.
struct RenameItem {
    std::string path;            // full path or bare name, narrow encoding, exact bytes
    int engineResult = 0;        // RenameFileName's result; non-zero blocks the row
    std::wstring engineMessage;  // its RenameError message
    std::wstring newName;        // the new name without directory, when engineResult is 0
};

enum class RenameState {
    Ready,     // preview: nothing stands in the way
    Blocked,   // left alone; status says why
    Renamed,   // now under its new name
    Failed,    // tried and put back under its old name
    Stranded,  // neither name could be restored; path is where the file is now
};

struct RenameRowResult {
    RenameState state = RenameState::Blocked;
    std::wstring status;  // the text for the status column
    std::string path;     // where the file is after the call
};

struct RenameUndoStep {
    size_t row = 0;            // index of the row in the batch that was executed
    std::string renamedPath;   // the file's path now
    std::string originalPath;  // its path before
};

struct RenameUndoRecord {
    std::vector<RenameUndoStep> steps;
};

struct RenameExecution {
    std::vector<RenameRowResult> rows;  // one per item (per undo step for UndoRenames)
    RenameUndoRecord undo;              // what undoes this execution
    size_t renamedCount = 0;
    bool interrupted = false;           // a stop request ended the batch early
};

// Lets tests change the folder between the two phases, as another program might, or kill
// the process in the middle of a batch.
struct RenameHooks {
    std::function<void()> betweenPhases;
    std::function<void(size_t renamesDone)> afterRename;  // after every move on disk
};

enum class RenamePhase { MovingAside, Renaming };

struct RenameOptions {
    // Journal the batch in stateDir (DefaultRenameStateDir() when empty) and keep its undo
    // record there. A batch whose journal cannot be written renames nothing.
    bool journal = true;
    std::string stateDir;
    // Set from a signal handler or another thread. Seen while files move aside, it moves them
    // back (nothing renamed); seen later, the batch finishes its renames.
    const std::atomic<bool>* stop = nullptr;
    // After every move of phase 1 and 2: the phase, the moves done in it and its total.
    std::function<void(RenamePhase, size_t done, size_t total)> progress;
    const RenameHooks* hooks = nullptr;
};

// Status texts.
extern const wchar_t* const kRenameStatusReady;          // "就绪"
extern const wchar_t* const kRenameStatusEmptyName;      // "新文件名为空"
extern const wchar_t* const kRenameStatusBadCharacter;   // "新文件名含有非法字符"
extern const wchar_t* const kRenameStatusControlChar;    // "新文件名含有控制字符"
extern const wchar_t* const kRenameStatusDotName;        // "新文件名不能是 . 或 .."
extern const wchar_t* const kRenameStatusTooLong;        // "新文件名过长"
extern const wchar_t* const kRenameStatusUnchanged;      // "新旧文件名相同"
extern const wchar_t* const kRenameStatusMissing;        // "文件不存在"
extern const wchar_t* const kRenameStatusIsFolder;       // "不能重命名文件夹"
extern const wchar_t* const kRenameStatusSameFile;       // "与第%d行是同一文件"
extern const wchar_t* const kRenameStatusCollision;      // "与第%d行的新文件名冲突"
extern const wchar_t* const kRenameStatusReadOnly;       // "所在目录不可写"
extern const wchar_t* const kRenameStatusTargetExists;   // "目标文件已存在"
extern const wchar_t* const kRenameStatusBadEncoding;    // "文件名不是有效的 UTF-8 文本"
extern const wchar_t* const kRenameStatusRenamed;        // "重命名成功"
extern const wchar_t* const kRenameStatusUndone;         // "已撤销重命名"
extern const wchar_t* const kRenameStatusFailed;         // "重命名失败：" + reason
extern const wchar_t* const kRenameStatusRolledBack;     // "已还原：第%d行未能重命名"
extern const wchar_t* const kRenameStatusStranded;       // "未能还原，文件现名 %ls：" + reason

// engineResult of an item whose old name is not valid in the narrow encoding: the engine would
// see replacement characters and the new name would not keep the old name's bytes.
constexpr int kRenameItemBadEncoding = 700;

// Runs the engine on every path with its 1-based position as the sequence number.
std::vector<RenameItem> ComputeRenameItems(const std::vector<std::string>& paths,
                                           const std::wstring& oldRuleText,
                                           const std::wstring& newRuleText);

// The preview: Ready or Blocked per item, with its status; path is the item's path.
std::vector<RenameRowResult> PlanRenames(const std::vector<RenameItem>& items);

// Checks the items again against the disk as it is now and renames every Ready one. With the
// journal on, an execution that renamed anything becomes the last batch that undo reads.
RenameExecution ExecuteRenames(const std::vector<RenameItem>& items, const RenameOptions& options = {});

// Puts the files of an execution back under their old names, with the same checks and safety.
// rows[i] answers record.steps[i]; the returned undo record redoes it (its steps keep the rows
// of the original batch). With the journal on, what could not be undone stays as the last batch.
RenameExecution UndoRenames(const RenameUndoRecord& record, const RenameOptions& options = {});

// The steps of `record` that `run` (its undo) did not carry out, from where their files are now.
RenameUndoRecord UndoLeftOver(const RenameUndoRecord& record, const RenameExecution& run);

// The reason text for an errno value, as the status column shows it.
std::wstring RenameReasonText(int err);

}  // namespace brimsel
