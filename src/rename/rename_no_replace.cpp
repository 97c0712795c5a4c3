#include "rename/rename_no_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace brimsel {

namespace {

std::atomic<bool> forceLink{false};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void ForceRenameByLink(bool force) { forceLink = force; }

int RenameNoReplaceByLink(const std::string& from, const std::string& to,
                          const std::function<void()>& afterLink) {
    // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, as rename would move it.
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) return errno;
    if (afterLink) afterLink();
    struct stat linked {}, source {};
    if (lstat(to.c_str(), &linked) != 0) return errno;  // someone took our link away: touch nothing
    if (lstat(from.c_str(), &source) != 0) {
        // The old name went away meanwhile; our link may now be the file's only name, so it stays.
        return errno == ENOENT ? 0 : errno;
    }
    if (!SameFile(source, linked)) {
        // Another program saved a different file under the old name: it is theirs to keep.
        unlink(to.c_str());
        return kRenameSourceReplaced;
    }
    if (unlink(from.c_str()) != 0) {
        int saved = errno;
        unlink(to.c_str());  // the file keeps its old name: no half-done rename
        return saved;
    }
    return 0;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (!forceLink) {
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        int rc = errno;
        if (rc != EINVAL && rc != ENOSYS && rc != EOPNOTSUPP) return rc;
    }
#endif
    return RenameNoReplaceByLink(from, to);
}

}  // namespace brimsel
