/*
 * Implements the shared test helpers. These are a self-removing temporary folder and a runner that
 * starts a child process and gathers its combined stdout and stderr. On that runner sit the ffmpeg
 * tone and video generators and the ffprobe duration probe, which need those tools on PATH. The
 * remaining helpers are a local-time converter and whole-file text reading and writing. Failures
 * come back as return values (false, -1 or a negative duration); only TempDir's constructor
 * throws.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Passed to posix_spawnp, so the child inherits the test's environment, including anything set
// with setenv.
extern char** environ;

namespace brimsel::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the XXXXXX inside the string's own buffer,
    // so tmpl holds the real name afterwards.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/brimsel-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // Every filesystem call uses the error_code overload, so the destructor never throws; a failed
    // removal just leaves the folder behind.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

int RunCommand(const std::vector<std::string>& argv, std::string* output) {
    int fds[2];
    // Both ends are close-on-exec, so the child keeps only the copies made by dup2 on descriptors
    // 1 and 2.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read below would never see end-of-file.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    char buf[4096];
    ssize_t n;
    // The pipe is drained before waitpid, so a child that fills the pipe cannot block forever. The
    // loop ends at end-of-file or on an error other than EINTR. A grandchild that still holds the
    // output open delays that end.
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0 && output) output->append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // Retried on EINTR so a signal does not leave status unset.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal also yields -1, the same value as a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool GenerateTone(const std::string& path, double seconds) {
    // -nostdin and -loglevel error keep ffmpeg off stdin and quiet; -y overwrites an existing
    // file.
    return RunCommand({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds), "-y",
                       path}) == 0;
}

bool GenerateVideo(const std::string& path, double seconds) {
    const std::string d = std::to_string(seconds);
    return RunCommand({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                       "testsrc=size=160x120:rate=10:duration=" + d, "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=" + d, "-shortest", "-y", path}) == 0;
}

double ProbeDurationSeconds(const std::string& path) {
    std::string out;
    // The output format prints only the number. std::stod reads it and ignores the trailing
    // newline, while text such as "N/A" throws and becomes -1.
    if (RunCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                    "default=noprint_wrappers=1:nokey=1", path},
                   &out) != 0)
        return -1;
    try {
        return std::stod(out);
    } catch (...) {
        return -1;
    }
}

// tm_isdst of -1 lets mktime decide daylight saving, so the result depends on the machine's time
// zone.
int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&fields));
}

void WriteTextFile(const std::string& path, const std::string& text) {
    // Binary mode writes the text byte for byte; a file that cannot be opened is silently not
    // written.
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// A missing file yields an empty string.
std::string ReadTextFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace brimsel::test
