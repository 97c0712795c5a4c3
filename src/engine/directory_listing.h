#pragma once
// Lists the files of a folder (one level or the whole tree), sorted by full path.
#include <set>
#include <string>
#include <vector>

namespace brimsel {

// Adds dir + "/" + name for every entry that is not a folder (entries that cannot be
// inspected count as files; hidden ones included). With recursive, sub-folders are
// listed into the same set; a folder reached twice (a symbolic link loop) is listed once.
// Returns 0, or -1 when dir cannot be listed. An empty dir means ".". Sub-folders that
// cannot be listed (no permission, too many open files) go to unreadable when it is given,
// each with the system's reason, so the caller can say what was left out.
struct UnreadableFolder {
    std::wstring path;
    std::string reason;
};
int ListDirectory(const std::wstring& dir, bool recursive, std::set<std::wstring>& found,
                  std::vector<UnreadableFolder>* unreadable = nullptr);

}  // namespace brimsel
