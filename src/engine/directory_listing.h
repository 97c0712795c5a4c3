#pragma once
// Lists the files of a folder (one level or the whole tree), sorted by full path.
#include <set>
#include <string>

namespace brimsel {

// Adds dir + "/" + name for every entry that is not a folder (entries that cannot be
// inspected count as files; hidden ones included). With recursive, sub-folders are
// listed into the same set; a folder reached twice (a symbolic link loop) is listed once.
// Returns 0, or -1 when dir cannot be listed. An empty dir means ".".
int ListDirectory(const std::wstring& dir, bool recursive, std::set<std::wstring>& found);

}  // namespace brimsel
