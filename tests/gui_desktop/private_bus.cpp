/*
 * Starts a dbus-daemon child with a generated session configuration in a fresh temporary
 * directory, then reads the address it prints through a pipe. The destructor stops that daemon and
 * deletes the directory. If any step fails, the address stays empty.
 */
#include "private_bus.h"

#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace brimsel::test {

PrivateBus::PrivateBus() {
    char pattern[] = "/tmp/brimsel-bus-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    const std::string config = dir_ + "/bus.conf";
    // No service directories: nothing is ever activated, only what a test registers answers.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << dir_
                          << "</listen><auth>EXTERNAL</auth>"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    int out[2];
    // O_CLOEXEC keeps the pipe out of other children, and the child clears it on the write end
    // only, so the daemon inherits just that descriptor.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
        fcntl(out[1], F_SETFD, 0);  // the daemon prints its address on this descriptor
        const std::string printAddress = "--print-address=" + std::to_string(out[1]);
        const std::string configFile = "--config-file=" + config;
        execlp("dbus-daemon", "dbus-daemon", configFile.c_str(), "--nofork", "--nopidfile", printAddress.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // Closing the parent's write end lets read see end-of-file when the daemon exits or exec
    // fails, leaving the address empty.
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return;
    }
    pid_ = pid;
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    address_ = line;
}

PrivateBus::~PrivateBus() {
    if (pid_ > 0) {
        // waitpid also reaps a child that already exited through _exit(127).
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The directory holds the config file and whatever the daemon created under it.
            execlp("rm", "rm", "-rf", dir_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
}

}  // namespace brimsel::test
