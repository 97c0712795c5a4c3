/*
 * Lists a folder with opendir/readdir into a sorted set of non-folder paths, recursing into
 * sub-folders when asked. ListDirectory creates the set of visited (device, inode) pairs, and
 * ListInto shares it across the whole recursion.
 */
#include "engine/directory_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <utility>

#include "base/file.h"
#include "base/text.h"

namespace brimsel {
namespace {

using DirId = std::pair<dev_t, ino_t>;

struct DirCloser {
    // Used as the unique_ptr deleter, so the directory is closed on every return, including early
    // ones.
    void operator()(DIR* d) const { closedir(d); }
};

int ListInto(const std::wstring& dir, bool recursive, std::set<std::wstring>& found, std::set<DirId>& seen,
             std::vector<UnreadableFolder>* unreadable) {
    const std::wstring base = dir.empty() ? L"." : dir;
    const std::string narrowBase = nek_cppbase::WideToAnsi(base);
    std::unique_ptr<DIR, DirCloser> handle(opendir(narrowBase.c_str()));
    if (!handle) return -1;
    struct stat self {};
    // A folder already seen returns 0 unlisted, which ends link loops; if fstat fails, the folder
    // is listed but not recorded.
    if (fstat(dirfd(handle.get()), &self) == 0 && !seen.insert({self.st_dev, self.st_ino}).second) return 0;

    while (dirent* entry = readdir(handle.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string narrowFull = narrowBase + "/" + name;
        std::wstring full = base + L"/" + nek_cppbase::AnsiToWide(name);
        // The entry's own type saves a stat per file on large trees; links and
        // unknown types are resolved with stat, which follows links.
        bool isDir = entry->d_type == DT_DIR;
        // stat follows the link, so a link to a folder is listed as a folder, and a broken link
        // counts as a file.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st {};
            isDir = stat(narrowFull.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir) {
            // A sub-folder that cannot be opened is reported and skipped, and the walk carries on
            // with the next entry.
            if (recursive && ListInto(full, true, found, seen, unreadable) != 0 && unreadable) {
                unreadable->push_back({full, nek_cppbase::LastErrorText()});
            }
            continue;
        }
        found.insert(std::move(full));
    }
    return 0;
}

}  // namespace

int ListDirectory(const std::wstring& dir, bool recursive, std::set<std::wstring>& found,
                  std::vector<UnreadableFolder>* unreadable) {
    std::set<DirId> seen;
    return ListInto(dir, recursive, found, seen, unreadable);
}

}  // namespace brimsel
