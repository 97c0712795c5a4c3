#pragma once
// The file a conversion writes, read from the command it will run, and the checks that
// keep one job from writing over another job's output or over any job's input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brimsel {

// The encoder takes its output last. That word is the output file when it is a plain file:
// not an option, not "-", not the value of "-i", not a URL or "pipe:", no "%d"-style frame
// pattern, not an existing non-regular file (/dev/null, a folder). The answer is absolute and
// normalised (see NormalisedAbsolutePath); empty when there is no such file.
std::string OutputFileOfArgv(const std::vector<std::string>& argv);

// The output file of a job with these values: its command is built as the worker builds it.
std::string OutputFileOfJob(const std::wstring& commandTemplate, const std::wstring& inputPath,
                            const std::wstring& outputDir, const std::wstring& outputExt);

// path made absolute (against the working folder), "." and ".." folded, and the folder part
// resolved to its real path as far as it exists. The last name is kept as it stands, so a
// symbolic link there is not followed. Empty for an empty path or one ending in "/", "." or "..".
std::string NormalisedAbsolutePath(const std::string& path);

// Whether the encoder may replace an existing output: "-y" given and "-n" not given.
bool ArgvAllowsOverwrite(const std::vector<std::string>& argv);

// A file as the system knows it: the same device and inode is the same file, however spelled
// (".", "..", symbolic links, hard links).
struct FileIdentity {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const std::string& path);  // follows symbolic links
// Both exist and are the same file.
bool IsSameFile(const std::string& a, const std::string& b);

// The hidden name in the output's folder that the encoder writes before a verified success is
// published: ".<name>.<pid>-<job id>.part.<ext>". It keeps the extension because the encoder
// picks the format from it; attempt > 0 adds "-<attempt>" when the first name is taken.
std::string TemporaryOutputPath(const std::string& outputFile, long pid, int32_t jobId, int attempt = 0);

// 0 when the folder exists or could be created with its parents (nothing is created);
// otherwise the errno that creating it would meet (ENOTDIR, EACCES, EROFS, ...).
int FolderCreatableError(const std::string& folder);
// Creates the folder with its parents. 0 on success, otherwise errno.
int CreateFolderWithParents(const std::string& folder);

// One job as the conflict check sees it: its input and the output file it would write
// (empty when the command writes no plain file).
struct PlannedOutput {
    std::string inputPath;
    std::string outputFile;
    bool overwrite = true;  // ArgvAllowsOverwrite of its command
};

enum class OutputProblem {
    OwnInput,            // the output is the job's own input file
    OtherInput,          // the output is the input file of another job
    SharedOutput,        // an earlier job with a different input writes the same file
    ExistsNoOverwrite,   // the output exists and the command may not replace it
};

struct OutputIssue {
    size_t job = 0;
    OutputProblem problem = OutputProblem::OwnInput;
    size_t other = static_cast<size_t>(-1);  // the job it clashes with, where there is one
    bool operator==(const OutputIssue&) const = default;
};

// The short reason a job refused for this problem gives ("输出文件就是输入文件", ...).
const wchar_t* OutputProblemReason(OutputProblem problem);

// Every problem of a batch before anything runs, in job order (one per job at most; the first
// job to name an output keeps it). Only reads the file system.
std::vector<OutputIssue> FindOutputProblems(const std::vector<PlannedOutput>& jobs);

}  // namespace brimsel
