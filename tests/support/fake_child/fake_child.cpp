// A scriptable child process for the runner's tests. Each argument is one step, run in order:
//   out:TEXT   write TEXT to stdout (escapes \n \r \t \\ \xHH)
//   err:TEXT   the same on stderr
//   bulk:N     write N bytes of 'x' to stdout, no line break
//   sleep:MS   sleep MS milliseconds
//   stdin      read stdin to its end, then print "stdin:N bytes\n"
//   fds        print "fds:" and every open descriptor number, e.g. "fds:0,1,2\n"
//   orphan:MS  fork a grandchild that keeps the output open for MS milliseconds, print
//              "orphan:PID\n" and go on
//   crash      die of SIGABRT
//   exit:CODE  exit at once with CODE
// With "echo" as the first argument it prints every later argument as "[arg]\n" instead.
#include <dirent.h>
#include <signal.h>
#include <time.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::_Exit(90);
        done += static_cast<size_t>(n);
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char c = text[++i];
        if (c == 'n') {
            out.push_back('\n');
        } else if (c == 'r') {
            out.push_back('\r');
        } else if (c == 't') {
            out.push_back('\t');
        } else if (c == 'x' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void SleepMs(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0) {
    }
}

std::string OpenDescriptors() {
    std::vector<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return "fds:?\n";
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const int fd = std::atoi(e->d_name);
        if (fd != own) fds.push_back(fd);
    }
    ::closedir(dir);
    std::string text = "fds:";
    for (size_t i = 0; i < fds.size(); ++i) text += (i ? "," : "") + std::to_string(fds[i]);
    return text + "\n";
}

bool HasPrefix(const std::string& text, const char* prefix, std::string& rest) {
    const size_t n = std::strlen(prefix);
    if (text.compare(0, n, prefix) != 0) return false;
    rest = text.substr(n);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "echo") == 0) {
        std::string text;
        for (int i = 2; i < argc; ++i) text += std::string("[") + argv[i] + "]\n";
        WriteAll(1, text);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        std::string arg;
        if (HasPrefix(step, "out:", arg)) {
            WriteAll(1, Unescape(arg));
        } else if (HasPrefix(step, "err:", arg)) {
            WriteAll(2, Unescape(arg));
        } else if (HasPrefix(step, "bulk:", arg)) {
            WriteAll(1, std::string(std::strtoul(arg.c_str(), nullptr, 10), 'x'));
        } else if (HasPrefix(step, "sleep:", arg)) {
            SleepMs(std::atol(arg.c_str()));
        } else if (step == "stdin") {
            char buf[256];
            size_t total = 0;
            ssize_t n;
            while ((n = ::read(0, buf, sizeof buf)) > 0) total += static_cast<size_t>(n);
            WriteAll(1, "stdin:" + std::to_string(total) + " bytes\n");
        } else if (step == "fds") {
            WriteAll(1, OpenDescriptors());
        } else if (HasPrefix(step, "orphan:", arg)) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                SleepMs(std::atol(arg.c_str()));
                std::_Exit(0);
            }
            WriteAll(1, "orphan:" + std::to_string(pid) + "\n");
        } else if (step == "crash") {
            ::signal(SIGABRT, SIG_DFL);
            std::abort();
        } else if (HasPrefix(step, "exit:", arg)) {
            std::_Exit(std::atoi(arg.c_str()));
        } else {
            WriteAll(2, "fake_child: unknown step " + step + "\n");
            return 2;
        }
    }
    return 0;
}
