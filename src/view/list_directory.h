#pragma once
// Listing the files of a folder for the list's add-folder commands. Qt-free.
#include <set>
#include <string>

namespace brimsel {

// Inserts the full path of every entry of dir that is not a directory into found
// (entries that cannot be inspected count as files). With recursive, the files of
// every subfolder too; a folder reached twice (through a link) is listed once.
// Returns 0 when dir was listed, -1 when its listing could not start.
int ListDirectory(const std::wstring& dir, bool recursive, std::set<std::wstring>& found);

}  // namespace brimsel
