/*
 * Fakes three desktop services on one bus connection and records each call for tests to read.
 * DesktopRecorder claims the notification and login service names, exports the two recorders'
 * slots, and sends the launcher Update signal from any sender to LauncherRecorder. LoginRecorder
 * hands out the write end of a fresh pipe on each Inhibit and watches the read end to tell whether
 * anyone still holds it.
 */
#include "desktop_recorder.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace brimsel::test {

uint NotificationsRecorder::Notify(const QString& appName, uint, const QString& icon, const QString& summary,
                                   const QString& body, const QStringList&, const QVariantMap& hints, int) {
    calls.push_back({appName, icon, summary, body, hints});
    // Ids count from 1 in call order, so the first notice gets 1 and the second gets 2.
    return static_cast<uint>(calls.size());
}

LoginRecorder::~LoginRecorder() {
    if (readEnd_ >= 0) close(readEnd_);
}

QDBusUnixFileDescriptor LoginRecorder::Inhibit(const QString& what, const QString& who, const QString& why,
                                               const QString& mode) {
    ++inhibitCalls;
    lastArguments = {what, who, why, mode};
    // Each Inhibit replaces the last lock, so LockHeld only ever reports on the newest descriptor.
    if (readEnd_ >= 0) close(readEnd_);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    readEnd_ = fds[0];
    QDBusUnixFileDescriptor handed(fds[1]);  // a copy; ours goes now, the caller's is the last
    close(fds[1]);
    return handed;
}

bool LoginRecorder::LockHeld() const {
    if (readEnd_ < 0) return false;
    // A zero timeout makes this a non-blocking check; nothing is ever written to the pipe, so any
    // reported event can only be the hangup.
    pollfd p{readEnd_, POLLIN, 0};
    return poll(&p, 1, 0) == 0;  // the read end hangs up once every write end is closed
}

void LauncherRecorder::Update(const QString& appUri, const QVariantMap& properties) {
    appUris << appUri;
    updates.push_back(properties);
}

DesktopRecorder::DesktopRecorder(const QString& address) : name_(QStringLiteral("brimsel-test-desktop")) {
    QDBusConnection bus = QDBusConnection::connectToBus(address, name_);
    if (!bus.isConnected()) return;
    // The && chain stops at the first failure and leaves ready_ false; the empty service and path
    // match the Update signal from any sender and object.
    ready_ = bus.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
             bus.registerService(QStringLiteral("org.freedesktop.login1")) &&
             bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                QDBusConnection::ExportAllSlots) &&
             bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &login, QDBusConnection::ExportAllSlots) &&
             bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                         QStringLiteral("Update"), &launcher, SLOT(Update(QString, QVariantMap)));
}

DesktopRecorder::~DesktopRecorder() { QDBusConnection::disconnectFromBus(name_); }

}  // namespace brimsel::test
