/*
 * Turns the command-line paths into inputs: files as they are, and folders expanded by
 * ListDirectory. Each listed file keeps its path relative to its folder argument and that path's
 * folder part. A missing path is reported and makes the result false, but collecting goes on.
 */
#include "cli/input_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <set>

#include "base/text.h"
#include "engine/directory_listing.h"

namespace brimsel {

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    // If getcwd fails, the relative path is returned unchanged.
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

bool CollectInputs(const CliOptions& options, std::vector<CliInput>& inputs, int& folderArguments) {
    bool ok = true;
    folderArguments = 0;
    for (const std::string& raw : options.paths) {
        std::string path = AbsolutePath(raw);
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            std::fprintf(stderr, "brimsel-cli: 路径不存在: %s\n", raw.c_str());
            ok = false;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            inputs.push_back({nek_cppbase::AnsiToWide(path), raw, {}});
            continue;
        }
        ++folderArguments;
        const std::wstring folder = nek_cppbase::AnsiToWide(path);
        std::set<std::wstring> found;
        // A read error is printed but not counted as a failure. The files found are still used,
        // and the folder still counts.
        if (ListDirectory(folder, options.recursive, found) != 0)
            std::fprintf(stderr, "brimsel-cli: 无法读取目录: %s\n", raw.c_str());
        // The listing names every file folder + "/" + relative path.
        const size_t prefix = folder.size() + 1;
        // The set gives sorted order with no duplicates. Example: folder "/m" and file
        // "/m/a/b.mp3" give prefix 3 and relative "a/b.mp3".
        for (const std::wstring& file : found) {
            const std::wstring relative = file.substr(prefix);
            std::wstring relativeDir, name;
            nek_cppbase::SplitDirAndName(relative, relativeDir, name);
            inputs.push_back({file, nek_cppbase::WideToAnsi(relative), relativeDir});
        }
    }
    return ok;
}

}  // namespace brimsel
