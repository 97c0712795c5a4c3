#pragma once
// The on-disk record of a rename batch: which temporary and new name every file was given,
// written and synced before the first file moves, so that a batch cut short by a crash, a
// kill or a power loss can be put right afterwards. Also the record of the last completed
// batch, which undo reads after the program was restarted.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "rename/rename_batch.h"

namespace brimsel {

// $XDG_STATE_HOME/brimsel, or ~/.local/state/brimsel; empty when there is no home folder.
std::string DefaultRenameStateDir();

// Owns one descriptor; closes it on every path.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// One file of a journaled batch. Its identity (device, inode) tells which of its three names
// it is under, whatever happened since.
struct JournalEntry {
    size_t row = 0;  // index of the row in the batch
    std::string dir;  // with its trailing '/', or empty for the working folder
    std::string oldName;
    std::string tempName;
    std::string newName;
    dev_t dev = 0;
    ino_t ino = 0;

    std::string OldPath() const { return dir + oldName; }
    std::string TempPath() const { return dir + tempName; }
    std::string NewPath() const { return dir + newName; }
};

// The journal of a running batch. It is locked (flock) while its batch runs: a journal
// whose lock can be taken belongs to a process that is gone.
class RenameJournal {
public:
    RenameJournal() = default;
    RenameJournal(const RenameJournal&) = delete;
    RenameJournal& operator=(const RenameJournal&) = delete;
    ~RenameJournal();

    // Writes every entry in one go and syncs file and folder. 0 or an errno value.
    int Create(const std::string& stateDir, const std::vector<JournalEntry>& entries);
    // Records another temporary name for entry `index`, synced before the file may go there.
    int SetTempName(size_t index, const std::string& tempName);
    // Records that a phase is complete (1: every file under its temporary name; 2: done).
    int MarkPhase(int phase);
    // The batch has ended cleanly: the journal is removed.
    void Remove();
    const std::string& path() const { return path_; }

private:
    int Append(const std::string& line);

    UniqueFd fd_;
    std::string path_;
    std::string stateDir_;
};

struct JournalContents {
    long pid = 0;
    std::vector<JournalEntry> entries;  // temporary names as last recorded
    int phase = 0;                      // the last phase marked complete
    bool complete = false;              // every entry was written before any file moved
};

// Reads a journal. False when it is not one of ours or cannot be read.
bool ReadRenameJournal(const std::string& path, JournalContents& contents);

// The record of the last completed batch, for undo after a restart. An empty record removes
// it. 0 or an errno value.
int SaveLastRenameUndo(const std::string& stateDir, const RenameUndoRecord& record);
// False when there is none (or it cannot be read).
bool LoadLastRenameUndo(const std::string& stateDir, RenameUndoRecord& record);

// Creates the folder and its parents (0700). 0 or an errno value.
int MakeStateDir(const std::string& dir);
// Syncs a folder's entries to disk. 0 or an errno value.
int SyncDirectory(const std::string& dir);

}  // namespace brimsel
