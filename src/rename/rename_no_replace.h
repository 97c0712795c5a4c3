#pragma once
// Renaming a file without ever replacing another one.
#include <string>

namespace brimsel {

// Renames from to `to` when nothing exists under `to`. Returns 0 or an errno value (EEXIST
// when `to` exists). Uses renameat2(RENAME_NOREPLACE) and, where the file system or kernel
// does not support it, RenameNoReplaceByLink; never a plain rename, which would overwrite.
int RenameNoReplace(const std::string& from, const std::string& to);

// The fallback: a hard link under the new name, then the old name removed. Fails (EPERM,
// for instance) on file systems without hard links rather than risk a replacing rename.
int RenameNoReplaceByLink(const std::string& from, const std::string& to);

}  // namespace brimsel
