#pragma once
// Showing a file or a folder in the desktop's file manager, with the item selected.
#include <QDBusConnection>
#include <QString>
#include <QUrl>
#include <functional>

namespace brimsel {

enum class FileManagerResult {
    Shown,         // the file manager accepted the request
    ParentOpened,  // the item's folder was handed to the desktop's URL opener instead
    Failed,        // neither worked
};

struct FileManagerOptions {
    // The bus to ask. Default: the session bus when one is configured; a connection
    // that is not connected goes straight to the fallback.
    std::function<QDBusConnection()> bus;
    QString service = QStringLiteral("org.freedesktop.FileManager1");
    // A file manager started on demand can take a few seconds to answer.
    int timeoutMs = 5000;
    // Default: QDesktopServices::openUrl.
    std::function<bool(const QUrl&)> openUrl;
};

// Asks the file manager to open the folder that holds path and select path there
// (the freedesktop FileManager1.ShowItems call). The call never waits for the file
// manager: its answer arrives later, and an error or no answer opens the folder that
// holds path with the URL opener. A path that does not exist opens its folder when
// that exists. Returns false, doing nothing, when path is empty or neither it nor its
// folder exists. done, when given, receives the outcome on this thread, later or
// (without a D-Bus call) before the function returns.
bool SelectInFileManager(const QString& path, const FileManagerOptions& options = {},
                         std::function<void(FileManagerResult)> done = {});

}  // namespace brimsel
