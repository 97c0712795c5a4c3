/*
 * Collects file paths under a folder for the file list, using the POSIX directory calls.
 * ListDirectory narrows the wide folder name and passes it, with an empty set of visited folders,
 * to ListInto. ListInto recurses into subfolders and uses each folder's device and inode pair so
 * that it enters each folder only once.
 */
#include "view/list_directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <utility>

#include "base/text.h"

namespace brimsel {

namespace {

using FolderKey = std::pair<dev_t, ino_t>;

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

int ListInto(const std::string& dir, bool recursive, std::set<std::wstring>& found, std::set<FolderKey>& seen) {
    // When stat fails, the folder is not recorded and the walk still tries to open it.
    struct stat self {};
    if (stat(dir.c_str(), &self) == 0) {
        // A link back up the tree must not send the walk round in circles.
        if (!seen.insert({self.st_dev, self.st_ino}).second) return 0;
    }
    std::unique_ptr<DIR, DirCloser> handle(opendir(dir.c_str()));
    if (!handle) return -1;
    const bool endsWithSeparator = !dir.empty() && dir.back() == '/';
    while (const dirent* entry = readdir(handle.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // A slash is added only when dir lacks one, so "/" and "a" give "/a", not "//a".
        std::string full = endsWithSeparator ? dir + entry->d_name : dir + "/" + entry->d_name;
        bool isDirectory = false;
        if (entry->d_type == DT_DIR) {
            isDirectory = true;
        } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            // stat follows links, so a link to a folder is walked as a folder, and an entry stat
            // cannot read counts as a file.
            struct stat st {};
            isDirectory = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDirectory) {
            // A subfolder that cannot be opened returns -1 here, which is dropped; its files are
            // simply absent from found.
            if (recursive) ListInto(full, true, found, seen);
            continue;
        }
        found.insert(nek_cppbase::AnsiToWide(full));
    }
    return 0;
}

}  // namespace

int ListDirectory(const std::wstring& dir, bool recursive, std::set<std::wstring>& found) {
    // An empty name lists the current directory.
    std::string narrow = dir.empty() ? std::string(".") : nek_cppbase::WideToAnsi(dir);
    std::set<FolderKey> seen;
    return ListInto(narrow, recursive, found, seen);
}

}  // namespace brimsel
