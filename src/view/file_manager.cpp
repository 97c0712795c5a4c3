/*
 * Shows an item in a file manager over D-Bus, falling back to opening the item's folder with the
 * URL opener. SelectInFileManager resolves the path, picks a bus (options.bus or DefaultBus) and
 * sends ShowItems without waiting. The watcher's handler later reports Shown, or opens the folder
 * on error. OpenFolder maps the opener's result to ParentOpened or Failed, and Report skips an
 * empty done.
 */
#include "view/file_manager.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace brimsel {

namespace {

const char* const kPath = "/org/freedesktop/FileManager1";
const char* const kInterface = "org.freedesktop.FileManager1";

// Without a configured session bus, connecting would try to launch one, which can
// hold up the caller; such a desktop has no file manager service to ask anyway.
QDBusConnection DefaultBus() {
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const bool configured = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
                            (!runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus")));
    // A named connection that was never opened is not connected, so the caller goes straight to
    // OpenFolder.
    if (!configured) return QDBusConnection(QStringLiteral("brimsel-no-session-bus"));
    return QDBusConnection::sessionBus();
}

FileManagerResult OpenFolder(const QString& folder, const FileManagerOptions& options) {
    const QUrl url = QUrl::fromLocalFile(folder);
    const bool opened = options.openUrl ? options.openUrl(url) : QDesktopServices::openUrl(url);
    return opened ? FileManagerResult::ParentOpened : FileManagerResult::Failed;
}

void Report(const std::function<void(FileManagerResult)>& done, FileManagerResult result) {
    if (done) done(result);
}

}  // namespace

bool SelectInFileManager(const QString& path, const FileManagerOptions& options,
                         std::function<void(FileManagerResult)> done) {
    if (path.isEmpty()) return false;
    // cleanPath resolves "." and ".." before the folder is taken: "/a/b/../c.mkv" yields folder
    // "/a".
    const QFileInfo item(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString folder = item.absolutePath();
    if (!item.exists()) {
        if (!QFileInfo(folder).isDir()) return false;
        Report(done, OpenFolder(folder, options));
        return true;
    }

    QDBusConnection bus = options.bus ? options.bus() : DefaultBus();
    if (!bus.isConnected()) {
        Report(done, OpenFolder(folder, options));
        return true;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(options.service, QString::fromLatin1(kPath),
                                                          QString::fromLatin1(kInterface), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; the empty string passes no startup id.
    message << QStringList{QUrl::fromLocalFile(item.absoluteFilePath()).toString()} << QString();
    const QDBusPendingCall call = bus.asyncCall(message, options.timeoutMs);
    // Parented to the application so it outlives this call; the handler frees it with deleteLater.
    auto* watcher = new QDBusPendingCallWatcher(call, QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, options, done = std::move(done)] {
                         watcher->deleteLater();
                         // No file manager on the bus, a refusal or no answer in time.
                         Report(done, watcher->isError() ? OpenFolder(folder, options) : FileManagerResult::Shown);
                     });
    return true;
}

}  // namespace brimsel
