#pragma once
// Putting right a rename batch whose process died (a crash, a kill, a power loss): every file
// is found by its identity under its old, temporary or new name and moved back to its old
// name, or on to its new one. Nothing is ever overwritten: a file whose name is taken stays
// where it is, and its row says so.
#include <string>
#include <vector>

#include "rename/rename_batch.h"
#include "rename/rename_journal.h"

namespace brimsel {

// A journal whose batch is no longer running. It holds the journal's lock, so no other
// recovery can work on the same batch at the same time.
struct UnfinishedRenameBatch {
    std::string journalPath;
    JournalContents contents;
    UniqueFd lock;
};

// The unfinished batches in stateDir (DefaultRenameStateDir() when empty), oldest first.
// Journals cut short before their first rename are removed on the way: nothing moved.
std::vector<UnfinishedRenameBatch> FindUnfinishedRenameBatches(const std::string& stateDir = {});

enum class RecoverMode { Restore, Finish };

struct RecoveredFile {
    std::string originalPath;
    std::string newPath;
    RenameState state = RenameState::Failed;  // Renamed (under its new name), Failed (old name),
                                              // Stranded (temporary name) or Blocked (not found)
    std::wstring status;
    std::string path;  // where the file is now (its old path when it was not found)
};

extern const wchar_t* const kRecoverStatusRestored;       // "已恢复原文件名"
extern const wchar_t* const kRecoverStatusUnchanged;      // "文件名未改变"
extern const wchar_t* const kRecoverStatusFinished;       // "已完成重命名"
extern const wchar_t* const kRecoverStatusAlreadyNew;     // "已是新文件名"
extern const wchar_t* const kRecoverStatusKeptNew;        // "原文件名已被占用，保留新文件名"
extern const wchar_t* const kRecoverStatusKeptOld;        // "新文件名已被占用，保留原文件名"
extern const wchar_t* const kRecoverStatusKeptTemp;       // "文件名已被占用，文件保留为临时名 %ls"
extern const wchar_t* const kRecoverStatusNotFound;       // "找不到文件，可能已被移动或删除"

// Moves every file of the batch to its old name (Restore) or its new name (Finish), one row
// per journal entry in batch order. The journal is removed when no file is left under a
// temporary name; otherwise it stays for another try.
std::vector<RecoveredFile> RecoverRenameBatch(UnfinishedRenameBatch& batch, RecoverMode mode,
                                              const RenameHooks* hooks = nullptr);

}  // namespace brimsel
