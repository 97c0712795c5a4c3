#pragma once
// What a running batch tells the desktop: the launcher's progress (Unity LauncherEntry),
// one notification when it ends, and a lock that keeps the machine from sleeping meanwhile
// (logind Inhibit). Every call is asynchronous; without a bus or a service nothing happens.
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <optional>

namespace brimsel {

class CDesktopSession : public QObject {
    Q_OBJECT
public:
    // The user's session bus for the launcher and notifications, the system bus for logind,
    // each connected when a batch first needs it: connecting waits for the bus's answer, and a
    // window that never converts need not wait for it before it shows.
    explicit CDesktopSession(QObject* parent = nullptr);
    CDesktopSession(const QDBusConnection& sessionBus, const QDBusConnection& loginBus, QObject* parent = nullptr);
    ~CDesktopSession() override;

    void BatchStarted();
    // fraction 0..1 of the batch; jobsLeft queued or running.
    void BatchProgress(double fraction, int jobsLeft);
    void BatchFinished(int done, int failed, int total);
    // Ends the sleep lock (batch over, or the program closes); safe to call when none is held.
    void ReleaseSleepLock();
    bool HoldsSleepLock() const { return sleepLock_.has_value(); }

    static constexpr const char* kDesktopId = "org.brimsel.Brimsel";

private:
    void SendLauncherUpdate(double fraction, int jobsLeft, bool visible);
    QDBusConnection& Session();
    QDBusConnection& Login();

    std::optional<QDBusConnection> session_;
    std::optional<QDBusConnection> login_;
    std::optional<QDBusUnixFileDescriptor> sleepLock_;
    bool wantSleepLock_ = false;
    quint64 lockRequest_ = 0;  // a reply to an older request is dropped
    double lastFraction_ = -1;
    int lastJobsLeft_ = -1;
};

}  // namespace brimsel
