#pragma once
// Stand-ins for the notification service, logind and a dock, on the private bus: they
// record what the program asks of them.
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace brimsel::test {

struct NotifyCall {
    QString appName, icon, summary, body;
    QVariantMap hints;
};

class NotificationsRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    std::vector<NotifyCall> calls;
public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
};

class LoginRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~LoginRecorder() override;
    QStringList lastArguments;
    int inhibitCalls = 0;
    // True while some process still holds the descriptor handed out by the last Inhibit.
    bool LockHeld() const;
public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode);

private:
    int readEnd_ = -1;
};

class LauncherRecorder : public QObject {
    Q_OBJECT
public:
    QStringList appUris;
    std::vector<QVariantMap> updates;
public slots:
    void Update(const QString& appUri, const QVariantMap& properties);
};

// The three on their own connection to the session bus named by address.
class DesktopRecorder {
public:
    explicit DesktopRecorder(const QString& address);
    ~DesktopRecorder();
    bool Ready() const { return ready_; }
    NotificationsRecorder notifications;
    LoginRecorder login;
    LauncherRecorder launcher;

private:
    QString name_;
    bool ready_ = false;
};

}  // namespace brimsel::test
