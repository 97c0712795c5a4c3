/*
 * Reports a conversion batch to the desktop over D-Bus. It holds a logind sleep inhibitor from
 * start to finish, sends Unity launcher progress and count signals while the batch runs, and posts
 * one notification at the end. Callers use BatchStarted, then BatchProgress repeatedly, then
 * BatchFinished; ReleaseSleepLock also runs on destruction. Buses connect on first use unless
 * given to the constructor. lockRequest_ and wantSleepLock_ let a late Inhibit reply be discarded.
 */
#include "app/desktop_session.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <cmath>

namespace brimsel {

namespace {

const char* const kLauncherPath = "/com/canonical/unity/launcherentry/brimsel";

}  // namespace

CDesktopSession::CDesktopSession(QObject* parent) : QObject(parent) {}

CDesktopSession::CDesktopSession(const QDBusConnection& sessionBus, const QDBusConnection& loginBus, QObject* parent)
    : QObject(parent), session_(sessionBus), login_(loginBus) {}

CDesktopSession::~CDesktopSession() { ReleaseSleepLock(); }

// Connects to the session bus only on the first call. A bus passed to the constructor is used as
// given.
QDBusConnection& CDesktopSession::Session() {
    if (!session_) session_ = QDBusConnection::sessionBus();
    return *session_;
}

QDBusConnection& CDesktopSession::Login() {
    if (!login_) login_ = QDBusConnection::systemBus();
    return *login_;
}

// Resetting the last values forces the first BatchProgress to send. While a lock is already
// wanted, no second inhibitor is requested.
void CDesktopSession::BatchStarted() {
    lastFraction_ = -1;
    lastJobsLeft_ = -1;
    if (wantSleepLock_ || !Login().isConnected()) return;
    wantSleepLock_ = true;
    const quint64 request = ++lockRequest_;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // The Inhibit arguments are what to block, who is asking, why, and the block mode, which holds
    // off sleep until the returned descriptor is closed.
    call << QStringLiteral("sleep") << QStringLiteral("Brimsel") << QStringLiteral("正在批量转换音视频文件")
         << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(Login().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        // The batch may have ended before logind answered: then the lock goes at once.
        if (reply.isValid() && wantSleepLock_ && request == lockRequest_ && reply.value().isValid())
            sleepLock_ = reply.value();
        w->deleteLater();
    });
}

void CDesktopSession::ReleaseSleepLock() {
    wantSleepLock_ = false;
    // Bumping the counter makes any Inhibit reply still in flight fail the request check, so its
    // descriptor is never stored.
    ++lockRequest_;
    sleepLock_.reset();  // closing our descriptor is what ends the inhibition
}

void CDesktopSession::BatchProgress(double fraction, int jobsLeft) {
    // A dock redraws on every update: send only what changed visibly.
    const double rounded = std::round(fraction * 100) / 100;
    if (rounded == lastFraction_ && jobsLeft == lastJobsLeft_) return;
    lastFraction_ = rounded;
    lastJobsLeft_ = jobsLeft;
    SendLauncherUpdate(rounded, jobsLeft, true);
}

void CDesktopSession::BatchFinished(int done, int failed, int total) {
    ReleaseSleepLock();
    // This final update at full progress, with visible false, hides both the bar and the count.
    SendLauncherUpdate(1.0, 0, false);
    lastFraction_ = -1;
    lastJobsLeft_ = -1;
    if (!Session().isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QString summary = failed > 0 ? QStringLiteral("批量转换已结束，%1 个文件失败").arg(failed)
                                       : QStringLiteral("批量转换已完成");
    const QString body = QStringLiteral("完成 %1/%2 · 失败 %3").arg(done).arg(total).arg(failed);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopId));
    hints.insert(QStringLiteral("category"), QStringLiteral("transfer.complete"));
    // Notify takes the app name, the id to replace (0 asks for a new notice), icon, summary, body,
    // actions, hints and timeout. A timeout of -1 leaves expiry to the server.
    call << QStringLiteral("Brimsel") << uint(0) << QString::fromLatin1(kDesktopId) << summary << body
         << QStringList() << hints << int(-1);
    // Fire and forget: no service, no notice; the error reply is simply dropped.
    Session().asyncCall(call);
}

void CDesktopSession::SendLauncherUpdate(double fraction, int jobsLeft, bool visible) {
    if (!Session().isConnected()) return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kLauncherPath),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), fraction);
    properties.insert(QStringLiteral("progress-visible"), visible);
    properties.insert(QStringLiteral("count"), qint64(jobsLeft));
    // The count badge shows only while jobs remain, so it never displays zero.
    properties.insert(QStringLiteral("count-visible"), visible && jobsLeft > 0);
    signal << QStringLiteral("application://%1.desktop").arg(QString::fromLatin1(kDesktopId)) << properties;
    Session().send(signal);
}

}  // namespace brimsel
