// Showing an item in the file manager over D-Bus, and the fallback to the item's
// folder, on a private bus that the test owns.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "gui_fixture.h"
#include "view/file_manager.h"

namespace brimsel::test {

// A file manager on the test bus; a silent one takes the call and never answers.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // When set, the call is taken but never answered, so the caller waits until its own timeout.
    bool silent = false;
    QStringList uris;
    QString startupId;

public slots:
    // Records the URIs and startup id it was sent, for the tests to check.
    void ShowItems(const QStringList& items, const QString& startup) {
        uris = items;
        startupId = startup;
        // A delayed reply stops Qt from sending the automatic empty reply, and none is ever sent.
        if (silent) setDelayedReply(true);
    }
};

namespace {

// A session-type bus listening on a Unix socket in the test folder (%1). Its policy lets any
// connection send, eavesdrop and own any name.
const char* const kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = QString::fromStdString(dir.file("会议 录音.wav"));
        WriteTextFile(file.toStdString(), "x");
        // Fallback opens are recorded rather than launched, and they always report success.
        options.openUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
    }
    void TearDown() override {
        // No copy of a connection may outlive its disconnection.
        options = FileManagerOptions();
        for (const QString& name : connections) QDBusConnection::disconnectFromBus(name);
        if (daemon) {
            // The daemon runs with --nofork, so killing the process ends the bus; the wait is
            // capped at 2 s.
            daemon->kill();
            daemon->waitForFinished(2000);
        }
    }

    // A bus of our own, without any service that could be started on demand.
    // Empty when the machine has no dbus-daemon.
    QString StartBus() {
        // An empty address makes the caller skip its test.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return QString();
        const QString config = QString::fromStdString(dir.file("bus.conf"));
        WriteTextFile(config.toStdString(), QString::fromLatin1(kBusConfig).arg(QString::fromStdString(dir.path())).toStdString());
        daemon = std::make_unique<QProcess>();
        daemon->start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // --print-address writes the bus address once the daemon is ready to take connections.
        if (!daemon->waitForReadyRead(5000)) return QString();
        return QString::fromLatin1(daemon->readLine()).trimmed();
    }
    QDBusConnection Connect(const QString& address, const QString& name) {
        // Each name is kept so TearDown can disconnect it.
        connections << name;
        return QDBusConnection::connectToBus(address, name);
    }

    TempDir dir;
    QString file;
    FileManagerOptions options;
    QList<QUrl> opened;
    std::unique_ptr<QProcess> daemon;
    QStringList connections;
};

TEST_F(FileManagerTest, WithoutABusTheItemsFolderIsOpened) {
    const QString folder = QString::fromStdString(dir.path());
    // A named connection that was never made, so no bus is reachable and every request falls back
    // to opening a folder.
    options.bus = [] { return QDBusConnection(QStringLiteral("brimsel-test-no-bus")); };
    struct Case {
        const char* name;
        QString path;
        bool asked;
    };
    const Case cases[] = {
        {"existing file", file, true},
        {"existing folder", folder, true},
        {"missing file in an existing folder", folder + QStringLiteral("/gone.mp3"), true},
        {"missing folder in a missing folder", folder + QStringLiteral("/no/such/dir"), false},
        {"empty text", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        std::optional<FileManagerResult> result;
        // The return value tells whether anything was opened. It is false, and the callback never
        // runs, when the path is empty or neither it nor its parent exists.
        EXPECT_EQ(SelectInFileManager(c.path, options, [&](FileManagerResult r) { result = r; }), c.asked);
        if (!c.asked) {
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_FALSE(result.has_value());
            continue;
        }
        ASSERT_EQ(opened.size(), 1);
        // absolutePath is the parent folder, so for an existing folder the folder that contains it
        // is opened.
        EXPECT_EQ(opened[0], QUrl::fromLocalFile(QFileInfo(c.path).absolutePath()));
        EXPECT_EQ(result, FileManagerResult::ParentOpened);
    }
}

TEST_F(FileManagerTest, AFileManagerOnTheBusIsAskedToShowTheItem) {
    const QString address = StartBus();
    if (address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection service = Connect(address, QStringLiteral("fm-service"));
    ASSERT_TRUE(service.isConnected());
    FakeFileManager fake;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    QDBusConnection client = Connect(address, QStringLiteral("fm-client"));
    // The lambda holds its own copy of the client connection.
    options.bus = [client] { return client; };

    std::optional<FileManagerResult> result;
    ASSERT_TRUE(SelectInFileManager(file, options, [&](FileManagerResult r) { result = r; }));
    ASSERT_TRUE(WaitUntil([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(result, FileManagerResult::Shown);
    ASSERT_EQ(fake.uris.size(), 1);
    // The URI must decode back to the exact path, including its space and non-ASCII characters.
    EXPECT_EQ(QUrl(fake.uris[0]).toLocalFile(), file);
    EXPECT_TRUE(fake.startupId.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

// The first service name has no owner, so the call fails quickly. The second is owned by a manager
// that never answers, so the call ends only at the 400 ms timeout. Both fall back to opening the
// folder.
TEST_F(FileManagerTest, NoFileManagerOrOneThatNeverAnswersFallsBackWithoutHoldingUpTheCaller) {
    const QString address = StartBus();
    if (address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection service = Connect(address, QStringLiteral("fm-silent"));
    FakeFileManager silent;
    silent.silent = true;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &silent,
                                       QDBusConnection::ExportAllSlots));
    // Owned under a test name, so the call reaches it only through options.service.
    ASSERT_TRUE(service.registerService(QStringLiteral("org.brimsel.test.SilentFileManager")));
    QDBusConnection client = Connect(address, QStringLiteral("fm-client"));
    options.bus = [client] { return client; };
    options.timeoutMs = 400;

    for (const char* name : {"org.brimsel.test.NobodyHere", "org.brimsel.test.SilentFileManager"}) {
        SCOPED_TRACE(name);
        opened.clear();
        options.service = QString::fromLatin1(name);
        // The event loop keeps turning while the call is out.
        int ticks = 0;
        // Counts timer ticks to prove the event loop keeps running while the call is out.
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);

        std::optional<FileManagerResult> result;
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(SelectInFileManager(file, options, [&](FileManagerResult r) { result = r; }));
        // The call is asynchronous: it returns at once and the result comes later through the
        // callback.
        EXPECT_LT(clock.elapsed(), 100);
        EXPECT_FALSE(result.has_value());
        ASSERT_TRUE(WaitUntil([&] { return result.has_value(); }, 5000));
        EXPECT_EQ(result, FileManagerResult::ParentOpened);
        EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(dir.path()))});
        if (std::string(name).find("Silent") != std::string::npos) {
            // With a 400 ms timeout, at least 350 ms pass, and ten or more 10 ms ticks show the
            // loop was not blocked.
            EXPECT_GE(clock.elapsed(), 350);
            EXPECT_GE(ticks, 10);
            // The silent manager did receive the request before the fallback.
            EXPECT_EQ(silent.uris.size(), 1);
        }
    }
}

}  // namespace
}  // namespace brimsel::test

#include "file_manager_test.moc"
