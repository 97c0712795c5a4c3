/*
 * Works out which single file an encoder command line will write, and checks planned outputs
 * before the jobs run. Paths are made absolute: the longest existing folder prefix is resolved by
 * realpath and the rest is folded as text, so two spellings of one file give the same string.
 * OutputFileOfArgv refuses a last argument that is an option, follows -i, looks like a URL, names
 * a frame series or is an existing non-regular entry. FindOutputProblems compares outputs with
 * inputs by device and inode, and with earlier outputs by path. The remaining helpers name a
 * hidden temporary file beside an output and check or create its folder.
 */
#include "engine/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <string_view>
#include <utility>

#include "engine/failure_reason.h"
#include "engine/targets.h"

namespace brimsel {
namespace {

constexpr size_t kNameMax = 255;  // bytes of one file name on the usual Linux file systems

// Empty components from leading, doubled or trailing slashes are dropped, so "/a//b/" gives
// {"a","b"}. The loop runs while start <= size so that a last component with no trailing slash is
// still taken.
std::vector<std::string> SplitComponents(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) parts.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

std::string JoinComponents(const std::vector<std::string>& parts, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i) path += "/" + parts[i];
    // With count 0 the path is the root "/".
    return path.empty() ? "/" : path;
}

std::string RealPathOf(const std::string& path, bool& ok) {
    char buffer[PATH_MAX];
    ok = ::realpath(path.c_str(), buffer) != nullptr;
    return ok ? std::string(buffer) : std::string();
}

// "." and ".." folded by the text alone; only used below the part of a path that exists,
// where the system has nothing to resolve.
void AppendFolded(std::string& base, const std::vector<std::string>& parts, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        if (parts[i] == ".") continue;
        if (parts[i] == "..") {
            const size_t slash = base.rfind('/');
            // ".." drops the last component but never goes above the root: "/a/b" becomes "/a",
            // and "/a" becomes "/".
            base.erase(slash == 0 || slash == std::string::npos ? 1 : slash);
            continue;
        }
        // After the bare root no extra slash is added, so "/" plus "x" gives "/x".
        if (base.size() > 1) base += '/';
        base += parts[i];
    }
}

bool IsUrlLike(std::string_view word) {
    // "scheme:" in front (pipe:, http://, tcp:...); a path of ours always starts with "/".
    size_t i = 0;
    // A letter first, then letters, digits, '+', '.' or '-' up to a colon. "out.mp4" has no colon,
    // and "my/f:1" stops at the slash.
    if (word.empty() || !((word[0] >= 'a' && word[0] <= 'z') || (word[0] >= 'A' && word[0] <= 'Z'))) return false;
    for (i = 1; i < word.size(); ++i) {
        const char c = word[i];
        if (c == ':') return true;
        const bool schemeChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '+' || c == '.' || c == '-';
        if (!schemeChar) return false;
    }
    return false;
}

// "%d", "%03d": a numbered series of images, many files rather than one.
bool HasFramePattern(std::string_view word) {
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') continue;
        size_t j = i + 1;
        while (j < word.size() && word[j] >= '0' && word[j] <= '9') ++j;
        if (j < word.size() && word[j] == 'd') return true;
        // Skipping the second percent sign keeps "%%d" from counting as a pattern, while "%03d"
        // runs over the digits to 'd' and counts.
        if (j < word.size() && word[j] == '%' && j == i + 1) i = j;  // "%%" is a literal percent sign
    }
    return false;
}

bool EntryExists(const std::string& path) {
    struct stat st {};
    // lstat does not follow a link, so a dangling symbolic link still counts as an existing entry.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "a" has the parent "." and "/a" has the parent "/".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Cuts text to at most max bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::string NormalisedAbsolutePath(const std::string& path) {
    // A path that is empty or ends in a slash names no file and gives an empty result, as does a
    // failing getcwd.
    if (path.empty() || path.back() == '/') return {};
    std::string absolute = path;
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
        absolute = std::string(cwd) + "/" + path;
    }
    const std::vector<std::string> parts = SplitComponents(absolute);
    if (parts.empty() || parts.back() == "." || parts.back() == "..") return {};
    const size_t folderParts = parts.size() - 1;
    // The longest leading part of the folder that exists is resolved by the system, so ".."
    // after a symbolic link means what it means to the encoder; the rest is folded as text.
    for (size_t k = folderParts + 1; k-- > 0;) {
        bool ok = false;
        std::string base = RealPathOf(JoinComponents(parts, k), ok);
        if (!ok) continue;
        AppendFolded(base, parts, k, parts.size());
        return base;
    }
    return {};
}

std::string OutputFileOfArgv(const std::vector<std::string>& argv) {
    // argv[0] is the program, so at least one argument is needed.
    if (argv.size() < 2) return {};
    const std::string& last = argv.back();
    if (last.empty() || last[0] == '-') return {};
    // An argument that directly follows -i is an input, not the output.
    if (argv.size() >= 3 && argv[argv.size() - 2] == "-i") return {};
    if (IsUrlLike(last) || HasFramePattern(last)) return {};
    std::string path = NormalisedAbsolutePath(last);
    if (path.empty()) return {};
    struct stat st {};
    // A path that does not exist yet passes; an existing folder or device does not.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return {};
    return path;
}

std::string OutputFileOfJob(const std::wstring& commandTemplate, const std::wstring& inputPath,
                            const std::wstring& outputDir, const std::wstring& outputExt) {
    std::vector<std::string> argv;
    if (!BuildCommandArgv(commandTemplate, inputPath, outputDir, outputExt, "ffmpeg", argv)) return {};
    return OutputFileOfArgv(argv);
}

const wchar_t* OutputProblemReason(OutputProblem problem) {
    switch (problem) {
        case OutputProblem::OwnInput: return kReasonSameAsInput;
        case OutputProblem::OtherInput: return kReasonOtherInput;
        case OutputProblem::SharedOutput: return kReasonSharedOutput;
        case OutputProblem::ExistsNoOverwrite: return kReasonOutputExists;
    }
    // Reached only for a value outside the enumerators.
    return kReasonSharedOutput;
}

bool ArgvAllowsOverwrite(const std::vector<std::string>& argv) {
    bool yes = false;
    // Scans neither the program name nor the last argument. Any -n wins over -y in either order,
    // and having neither gives false.
    for (size_t i = 1; i + 1 < argv.size(); ++i) {
        if (argv[i] == "-n") return false;
        if (argv[i] == "-y") yes = true;
    }
    return yes;
}

FileIdentity IdentityOf(const std::string& path) {
    FileIdentity id;
    struct stat st {};
    // A path that is empty or cannot be stat'ed keeps exists false; stat follows links, so a link
    // and its target share one identity.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return id;
    id.exists = true;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    return id;
}

bool IsSameFile(const std::string& a, const std::string& b) {
    const FileIdentity ia = IdentityOf(a);
    // Two missing files are never the same file.
    return ia.exists && ia == IdentityOf(b);
}

std::string TemporaryOutputPath(const std::string& outputFile, long pid, int32_t jobId, int attempt) {
    const size_t slash = outputFile.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : outputFile.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? outputFile : outputFile.substr(slash + 1);
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    // Appended piece by piece: g++ 12 at -O3 takes `"." + std::string` for an overlapping copy.
    std::string suffix = ".";
    suffix += std::to_string(pid);
    suffix += '-';
    suffix += std::to_string(jobId);
    if (attempt > 0) {
        suffix += '-';
        suffix += std::to_string(attempt);
    }
    suffix += ".part";
    suffix += ext;
    // A long name is shortened rather than refused: the hidden name is ours, only the suffix matters.
    const size_t room = kNameMax > suffix.size() + 1 ? kNameMax - suffix.size() - 1 : 0;
    return folder + "." + CutUtf8(name, room) + suffix;
}

int FolderCreatableError(const std::string& folder) {
    // Walks up to the nearest existing entry. A folder that already exists needs no access check,
    // but the folder where the first missing one would be made must be writable and searchable.
    std::string path = folder.empty() ? "." : folder;
    bool below = false;  // a missing folder lies under path
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
            if (below && ::access(path.c_str(), W_OK | X_OK) != 0) return errno;
            return 0;
        }
        if (errno != ENOENT) return errno;
        const std::string parent = ParentOf(path);
        // "." and "/" are their own parents, so reaching either without finding an entry ends the
        // walk with ENOENT.
        if (parent == path) return ENOENT;
        path = parent;
        below = true;
    }
}

int CreateFolderWithParents(const std::string& folder) {
    if (folder.empty()) return 0;
    const std::vector<std::string> parts = SplitComponents(folder);
    // A relative folder is built from ".", so "a/b" makes "./a", then "./a/b".
    std::string path = folder[0] == '/' ? "" : ".";
    for (const std::string& part : parts) {
        path += "/" + part;
        // A failed mkdir is fine when the path is already a folder, for example one that existed
        // before or was made by another process; otherwise mkdir's errno is returned.
        if (::mkdir(path.c_str(), 0777) == 0) continue;
        const int error = errno;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
            continue;
        }
        return error;
    }
    return 0;
}

std::vector<OutputIssue> FindOutputProblems(const std::vector<PlannedOutput>& jobs) {
    std::vector<OutputIssue> issues;
    std::vector<FileIdentity> inputIds(jobs.size());
    std::vector<std::string> inputPaths(jobs.size());
    std::map<std::pair<uint64_t, uint64_t>, size_t> inputById;
    for (size_t i = 0; i < jobs.size(); ++i) {
        inputIds[i] = IdentityOf(jobs[i].inputPath);
        inputPaths[i] = NormalisedAbsolutePath(jobs[i].inputPath);
        // emplace keeps the first job for an identity when two rows share one input file.
        if (inputIds[i].exists) inputById.emplace(std::make_pair(inputIds[i].device, inputIds[i].inode), i);
    }
    // Two jobs with the same input may share an output without a conflict. Identity is compared
    // when either input exists, and the normalised path when neither does.
    const auto sameInput = [&](size_t a, size_t b) {
        if (inputIds[a].exists || inputIds[b].exists) return inputIds[a] == inputIds[b];
        return inputPaths[a] == inputPaths[b];
    };
    std::map<std::string, size_t> holders;  // output file -> the first job that may write it
    for (size_t i = 0; i < jobs.size(); ++i) {
        const std::string& output = jobs[i].outputFile;
        if (output.empty()) continue;
        const FileIdentity outId = IdentityOf(output);
        OutputIssue issue{i, OutputProblem::OwnInput, static_cast<size_t>(-1)};
        bool found = true;
        // The checks run in this order, and each job gets at most one issue. Comparing the text as
        // well catches an input that does not exist yet.
        if ((outId.exists && outId == inputIds[i]) || output == inputPaths[i]) {
            issue.problem = OutputProblem::OwnInput;
        } else if (auto it = outId.exists ? inputById.find({outId.device, outId.inode}) : inputById.end();
                   it != inputById.end()) {
            issue.problem = OutputProblem::OtherInput;
            issue.other = it->second;
        } else if (auto held = holders.find(output); held != holders.end() && !sameInput(held->second, i)) {
            issue.problem = OutputProblem::SharedOutput;
            issue.other = held->second;
        } else if (!jobs[i].overwrite && EntryExists(output)) {
            issue.problem = OutputProblem::ExistsNoOverwrite;
        } else {
            found = false;
        }
        if (found) {
            issues.push_back(issue);
        } else {
            // Only jobs without a problem become holders, so a later job conflicts only with an
            // earlier job that passed every check.
            holders.emplace(output, i);
        }
    }
    return issues;
}

}  // namespace brimsel
