#include "app/signal_watcher.h"

#include <QSocketNotifier>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace brimsel {
namespace {

constexpr int kWatched[] = {SIGTERM, SIGHUP, SIGINT};

// The handler may only write: the rest happens on the event loop.
int g_signalFds[2] = {-1, -1};

void OnSignal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t written = ::write(g_signalFds[1], &byte, 1);
    errno = saved;
}

}  // namespace

CSignalWatcher::CSignalWatcher(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    // A reader that went away makes a write fail with EPIPE, not end the program.
    ::signal(SIGPIPE, SIG_IGN);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalFds) != 0) {
        // Without the pair the signals keep their default action; the encoders still die with us.
        g_signalFds[0] = g_signalFds[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(g_signalFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CSignalWatcher::OnReadable);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kWatched) ::sigaction(sig, &action, nullptr);
}

CSignalWatcher::~CSignalWatcher() {
    if (g_signalFds[0] < 0) return;
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig : kWatched) ::sigaction(sig, &defaults, nullptr);
    delete notifier_;
    ::close(g_signalFds[0]);
    ::close(g_signalFds[1]);
    g_signalFds[0] = g_signalFds[1] = -1;
}

void CSignalWatcher::OnReadable() {
    unsigned char byte = 0;
    while (::read(g_signalFds[0], &byte, 1) == 1) {
        if (onSignal_) onSignal_(byte);
    }
}

}  // namespace brimsel
