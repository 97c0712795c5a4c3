#pragma once
// Renaming a file without ever replacing another one.
#include <cerrno>
#include <functional>
#include <string>

namespace brimsel {

// Renames from to `to` when nothing exists under `to`. Returns 0 or an errno value (EEXIST
// when `to` exists). Uses renameat2(RENAME_NOREPLACE) and, where the file system or kernel
// does not support it, RenameNoReplaceByLink; never a plain rename, which would overwrite.
int RenameNoReplace(const std::string& from, const std::string& to);

// Error of RenameNoReplaceByLink when another program put a different file under `from`
// while we linked: the link is taken back and that file is left alone.
constexpr int kRenameSourceReplaced = ESTALE;

// The fallback: a hard link under the new name, then the old name removed, but only while
// it still is the file that was linked (same device and inode). Fails (EPERM, for instance)
// on file systems without hard links rather than risk a replacing rename. afterLink lets
// tests act between the two steps, as another program might.
int RenameNoReplaceByLink(const std::string& from, const std::string& to,
                          const std::function<void()>& afterLink = {});

// Makes RenameNoReplace use the fallback only, as on a file system without renameat2.
void ForceRenameByLink(bool force);

}  // namespace brimsel
