/*
 * Writes and reads two kinds of state file as tab-separated lines of escaped fields: a batch
 * journal and the record of the last completed batch. Create writes the magic line, a "pid" line,
 * one "R" line per entry and a closing "B" line under a ".part" name, syncs it, renames it to its
 * ".journal" name and keeps it open and flock-locked. SetTempName and MarkPhase then append "T"
 * and "P" lines, each synced before returning, and Remove deletes the file. ReadRenameJournal
 * replays the lines in order, so a later "T" overrides an entry's temporary name. The undo record
 * is replaced whole through PublishFile.
 */
#include "rename/rename_journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace brimsel {

namespace {

// Readers reject any file whose first line is not exactly this.
const char kJournalMagic[] = "brimsel-rename-journal 1";
const char kUndoMagic[] = "brimsel-rename-undo 1";
const char kUndoFile[] = "last-rename.undo";

// Fields are separated by tabs and lines by line feeds, both of which a file name may hold.
std::string Escape(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (unsigned char c : field) {
        // Each byte below 0x20, 0x7F and '%' becomes "%XX" in uppercase hex: a tab gives "%09", a
        // line feed "%0A" and "%" itself "%25". An escaped field therefore never holds a tab or a
        // line feed, and bytes from 0x80 up pass through unchanged.
        if (c < 0x20 || c == 0x7F || c == '%') {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

bool Unescape(const std::string& field, std::string& out) {
    out.clear();
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out.push_back(field[i]);
            continue;
        }
        // A '%' needs two characters after it: "a%4" is refused.
        if (i + 2 >= field.size()) return false;
        char* end = nullptr;
        const std::string hex = field.substr(i + 1, 2);
        const long value = std::strtol(hex.c_str(), &end, 16);
        // Both characters must be hex digits, or the field is refused.
        if (*end != '\0') return false;
        out.push_back(static_cast<char>(value));
        i += 2;
    }
    return true;
}

// Always returns at least one field: "" gives one empty field and "a\t\tb" gives three, the middle
// one empty, so f[0] can be read without a size check.
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

bool ParseNumber(const std::string& text, unsigned long long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 10);
    // Refuses empty text, trailing characters and values that overflow (strtoull sets ERANGE).
    return errno == 0 && *end == '\0';
}

int WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A short write continues from where it stopped; a write interrupted by a signal is
            // retried.
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Process id and nanoseconds since the epoch, such as "4711-<nanoseconds>"; the O_EXCL opens that
// use it fail on a clash rather than reuse a file.
std::string UniqueSuffix() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(getpid()) + "-" +
           std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

// Writes bytes to a fresh file beside `path`, syncs it and renames it over `path`.
int PublishFile(const std::string& dir, const std::string& path, const std::string& bytes) {
    // The dot hides the file, and keeping it in the same folder lets the rename below replace path
    // directly.
    const std::string temp = dir + "/." + UniqueSuffix() + ".part";
    UniqueFd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) return errno;
    int rc = WriteAll(fd.get(), bytes);
    // Synced before the rename, so path never names partly written bytes after a crash.
    if (rc == 0 && fsync(fd.get()) != 0) rc = errno;
    fd.reset();
    // Our own file in our own folder: replacing it is the point.
    if (rc == 0 && ::rename(temp.c_str(), path.c_str()) != 0) rc = errno;
    if (rc != 0) {
        // On any failure the temporary file goes, and path keeps its previous contents.
        unlink(temp.c_str());
        return rc;
    }
    // Syncing the folder makes the rename itself durable.
    return SyncDirectory(dir);
}

}  // namespace

std::string DefaultRenameStateDir() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // The base-directory rules ignore a relative value.
    if (state && state[0] == '/') return std::string(state) + "/brimsel";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
        home = pw->pw_dir;
    }
    // Empty means no state folder: recovery then finds no batches and loading the undo record
    // returns false.
    if (home.empty()) return {};
    return home + "/.local/state/brimsel";
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

void UniqueFd::reset(int fd) {
    // -1 means empty; only a real descriptor is closed.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int MakeStateDir(const std::string& dir) {
    if (dir.empty() || dir[0] != '/') return ENOENT;
    // Creates each prefix in turn: for "/home/u/.local/state/brimsel" it tries "/home", "/home/u"
    // and so on up to the whole path. Folders that already exist keep their modes.
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return errno;
    // The stat catches a file of another kind sitting under the last name.
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int SyncDirectory(const std::string& dir) {
    // An empty folder means the working folder, as an empty JournalEntry::dir does.
    UniqueFd fd(open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return errno;
    return fsync(fd.get()) == 0 ? 0 : errno;
}

RenameJournal::~RenameJournal() = default;

int RenameJournal::Create(const std::string& stateDir, const std::vector<JournalEntry>& entries) {
    if (int rc = MakeStateDir(stateDir); rc != 0) return rc;
    const std::string suffix = UniqueSuffix();
    // The ".rename-…part" name is what FindUnfinishedRenameBatches deletes as a batch that never
    // started.
    const std::string part = stateDir + "/.rename-" + suffix + ".part";
    const std::string path = stateDir + "/rename-" + suffix + ".journal";
    // Close-on-exec: an encoder started meanwhile must not inherit the lock and outlive us with it.
    UniqueFd fd(open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) return errno;
    // Locked before it gets the name a recovery looks for, so it is never taken for a dead batch.
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        int rc = errno;
        unlink(part.c_str());
        return rc;
    }
    std::string bytes = std::string(kJournalMagic) + "\npid\t" + std::to_string(getpid()) + "\n";
    for (const JournalEntry& e : entries) {
        bytes += "R\t" + std::to_string(e.row) + "\t" + Escape(e.dir) + "\t" + Escape(e.oldName) + "\t" +
                 Escape(e.tempName) + "\t" + Escape(e.newName) + "\t" +
                 std::to_string(static_cast<unsigned long long>(e.dev)) + "\t" +
                 std::to_string(static_cast<unsigned long long>(e.ino)) + "\n";
    }
    // "B" marks every entry as written; ReadRenameJournal refuses an "R" line after it.
    bytes += "B\n";
    int rc = WriteAll(fd.get(), bytes);
    if (rc == 0 && fsync(fd.get()) != 0) rc = errno;
    // Renamed only after the fsync, so a ".journal" file always holds every entry through its "B"
    // line.
    if (rc == 0 && ::rename(part.c_str(), path.c_str()) != 0) rc = errno;
    if (rc == 0) rc = SyncDirectory(stateDir);
    if (rc != 0) {
        // Both names are removed, as the rename may have succeeded before the folder sync failed.
        unlink(part.c_str());
        unlink(path.c_str());
        return rc;
    }
    // The descriptor, and with it the lock, stays open until Remove or destruction; an unlocked
    // journal is taken by recovery for a dead batch.
    fd_ = std::move(fd);
    path_ = path;
    stateDir_ = stateDir;
    return 0;
}

int RenameJournal::Append(const std::string& line) {
    // A journal that was never created, or already removed, accepts lines without writing them.
    if (fd_.get() < 0) return 0;
    int rc = WriteAll(fd_.get(), line);
    // Each line reaches the disk before the caller moves the file it describes.
    if (rc == 0 && fdatasync(fd_.get()) != 0) rc = errno;
    return rc;
}

int RenameJournal::SetTempName(size_t index, const std::string& tempName) {
    // A "T" index past the entries makes ReadRenameJournal refuse the whole journal; a later "T"
    // for the same index replaces an earlier one.
    return Append("T\t" + std::to_string(index) + "\t" + Escape(tempName) + "\n");
}

int RenameJournal::MarkPhase(int phase) { return Append("P\t" + std::to_string(phase) + "\n"); }

void RenameJournal::Remove() {
    if (fd_.get() < 0) return;
    // The unlink comes before closing: while the lock is held, a recovery cannot take this journal
    // for a dead batch.
    unlink(path_.c_str());
    SyncDirectory(stateDir_);
    fd_.reset();
    path_.clear();
}

bool ReadRenameJournal(const std::string& path, JournalContents& contents) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // On these failures contents is left as it was; after the reset below, a refused journal
    // leaves it partly filled.
    if (!in || !std::getline(in, line) || line != kJournalMagic) return false;
    contents = {};
    while (std::getline(in, line)) {
        // A line without its line feed was being written when the process died: it never took effect.
        if (in.eof()) break;
        const std::vector<std::string> f = SplitFields(line);
        unsigned long long a = 0, b = 0, c = 0;
        if (f[0] == "pid" && f.size() == 2 && ParseNumber(f[1], a)) {
            contents.pid = static_cast<long>(a);
        } else if (f[0] == "R" && f.size() == 8 && !contents.complete && ParseNumber(f[1], a) &&
                   ParseNumber(f[6], b) && ParseNumber(f[7], c)) {
            JournalEntry e;
            e.row = static_cast<size_t>(a);
            e.dev = static_cast<dev_t>(b);
            e.ino = static_cast<ino_t>(c);
            if (!Unescape(f[2], e.dir) || !Unescape(f[3], e.oldName) || !Unescape(f[4], e.tempName) ||
                !Unescape(f[5], e.newName))
                return false;
            contents.entries.push_back(std::move(e));
        } else if (f[0] == "B" && f.size() == 1) {
            contents.complete = true;
        } else if (f[0] == "T" && f.size() == 3 && ParseNumber(f[1], a) && a < contents.entries.size()) {
            std::string name;
            if (!Unescape(f[2], name)) return false;
            contents.entries[a].tempName = name;
        } else if (f[0] == "P" && f.size() == 2 && ParseNumber(f[1], a)) {
            // Of several "P" lines the last one wins.
            contents.phase = static_cast<int>(a);
        } else {
            // An unknown tag, a wrong field count or a bad number refuses the whole journal.
            return false;  // not one of ours
        }
    }
    return true;
}

int SaveLastRenameUndo(const std::string& stateDir, const RenameUndoRecord& record) {
    const std::string path = stateDir + "/" + kUndoFile;
    // An empty record deletes the file; an already missing file counts as success.
    if (record.steps.empty()) {
        if (unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
        return 0;
    }
    if (int rc = MakeStateDir(stateDir); rc != 0) return rc;
    std::string bytes = std::string(kUndoMagic) + "\n";
    for (const RenameUndoStep& s : record.steps)
        bytes += "S\t" + std::to_string(s.row) + "\t" + Escape(s.renamedPath) + "\t" + Escape(s.originalPath) + "\n";
    // Published whole, so a reader sees either the previous record or this one.
    return PublishFile(stateDir, path, bytes);
}

bool LoadLastRenameUndo(const std::string& stateDir, RenameUndoRecord& record) {
    record = {};
    if (stateDir.empty()) return false;
    std::ifstream in(stateDir + "/" + kUndoFile, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != kUndoMagic) return false;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = SplitFields(line);
        unsigned long long row = 0;
        RenameUndoStep step;
        // Any bad line clears the record and returns false, so no partial undo is offered.
        if (f.size() != 4 || f[0] != "S" || !ParseNumber(f[1], row) || !Unescape(f[2], step.renamedPath) ||
            !Unescape(f[3], step.originalPath)) {
            record = {};
            return false;
        }
        step.row = static_cast<size_t>(row);
        record.steps.push_back(std::move(step));
    }
    // A record with a header line and no steps also counts as none.
    return !record.steps.empty();
}

}  // namespace brimsel
