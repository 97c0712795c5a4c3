#include "rename/rename_no_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace brimsel {

int RenameNoReplaceByLink(const std::string& from, const std::string& to) {
    // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, as rename would move it.
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) return errno;
    if (unlink(from.c_str()) != 0) {
        int saved = errno;
        unlink(to.c_str());  // the file keeps its old name: no half-done rename
        return saved;
    }
    return 0;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int rc = errno;
    if (rc != EINVAL && rc != ENOSYS && rc != EOPNOTSUPP) return rc;
#endif
    return RenameNoReplaceByLink(from, to);
}

}  // namespace brimsel
