// A batch in the main window: the batch field, and what the desktop hears over the private bus.
#include <QDBusConnection>
#include <QLabel>
#include <QTest>
#include <cstdlib>

#include "app/desktop_session.h"
#include "desktop_recorder.h"
#include "gui_fixture.h"

namespace brimsel::test {
namespace {

// Reads its input at its own pace, so a conversion lasts as long as the media.
const QString kRealTimeTemplate = QStringLiteral(
    "ffmpeg -hide_banner -re -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/<InFilePre>.<OutFileExt>\"");

class DesktopSessionTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        address = QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
        if (address.isEmpty()) GTEST_SKIP() << "no dbus-daemon for a private bus";
    }
    // The frame's desktop calls go to the private bus, logind's included.
    void UsePrivateBus() {
        QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("brimsel-test-client"));
        ASSERT_TRUE(client.isConnected());
        frame->SetDesktopSession(new CDesktopSession(client, client));
    }
    void StartBatch(const std::vector<std::string>& files, const QString& commandTemplate = QString()) {
        AddThroughDialog(files);
        ASSERT_TRUE(WaitUntil([&] { return AllDurationsShown(); }, 20000));
        if (!commandTemplate.isEmpty()) TypeCommandLine(commandTemplate);
        Click(cmd::kStartAll);
    }
    QLabel* field() const { return frame->BatchField(); }
    QString address;
};

TEST_F(DesktopSessionTest, RunningBatchShowsProgressHoldsTheSleepLockAndEndsWithOneNotice) {
    DesktopRecorder desktop(address);
    ASSERT_TRUE(desktop.Ready());
    UsePrivateBus();
    ASSERT_TRUE(GenerateTone(dir->file("long.wav"), 5.0));
    ASSERT_TRUE(GenerateTone(dir->file("short.wav"), 1.0));
    EXPECT_TRUE(field()->isHidden());

    StartBatch({dir->file("long.wav"), dir->file("short.wav")}, kRealTimeTemplate);

    // At once: the field with the counts, and logind asked to hold off sleep.
    ASSERT_TRUE(WaitUntil([&] { return field()->isVisible(); }, 3000));
    EXPECT_TRUE(field()->text().startsWith(QStringLiteral("完成 0/2 · 失败 0"))) << field()->text().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return desktop.login.LockHeld(); }, 3000));
    EXPECT_EQ(desktop.login.lastArguments,
              (QStringList{"sleep", "Brimsel", QStringLiteral("正在批量转换音视频文件"), "block"}));

    // After a few seconds of data the estimate joins.
    ASSERT_TRUE(WaitUntil([&] { return field()->text().contains(QStringLiteral(" · 剩余约 00:00:0")); }, 8000))
        << field()->text().toStdString();
    EXPECT_TRUE(desktop.login.LockHeld());
    EXPECT_TRUE(desktop.notifications.calls.empty());

    ASSERT_TRUE(WaitUntil([&] { return !desktop.notifications.calls.empty(); }, 20000));
    EXPECT_TRUE(AllRows(ColStatus, QStringLiteral("成功完成")));
    EXPECT_TRUE(field()->isHidden());
    EXPECT_TRUE(WaitUntil([&] { return !desktop.login.LockHeld(); }, 3000));
    const NotifyCall& notice = desktop.notifications.calls.front();
    EXPECT_EQ(notice.appName, QStringLiteral("Brimsel"));
    EXPECT_EQ(notice.summary, QStringLiteral("批量转换已完成"));
    EXPECT_EQ(notice.body, QStringLiteral("完成 2/2 · 失败 0"));
    EXPECT_EQ(notice.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.brimsel.Brimsel"));

    // The dock followed the batch and hid the bar at its end.
    ASSERT_TRUE(WaitUntil([&] { return desktop.launcher.updates.size() >= 2; }, 3000));
    EXPECT_EQ(desktop.launcher.appUris.front(), QStringLiteral("application://org.brimsel.Brimsel.desktop"));
    EXPECT_TRUE(desktop.launcher.updates.front().value(QStringLiteral("progress-visible")).toBool());
    EXPECT_FALSE(desktop.launcher.updates.back().value(QStringLiteral("progress-visible")).toBool());
    for (size_t i = 1; i < desktop.launcher.updates.size(); ++i)
        EXPECT_GE(desktop.launcher.updates[i].value(QStringLiteral("progress")).toDouble(),
                  desktop.launcher.updates[i - 1].value(QStringLiteral("progress")).toDouble());

    // Exactly one notice per batch; the next batch (a new file with a failing command line)
    // counts its failure and takes the lock again.
    ASSERT_TRUE(GenerateTone(dir->file("third.wav"), 1.0));
    AddThroughDialog({dir->file("third.wav")});
    ASSERT_TRUE(WaitUntil([&] { return AllDurationsShown(); }, 20000));
    TypeCommandLine(QStringLiteral(
        "ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -no_such_option 1 \"<OutDir>/<InFilePre>.<OutFileExt>\""));
    Click(cmd::kStartAll);
    ASSERT_TRUE(WaitUntil([&] { return desktop.notifications.calls.size() == 2; }, 20000));
    EXPECT_EQ(desktop.notifications.calls.back().summary, QStringLiteral("批量转换已结束，1 个文件失败"));
    EXPECT_EQ(desktop.notifications.calls.back().body, QStringLiteral("完成 0/1 · 失败 1"));
    EXPECT_EQ(desktop.login.inhibitCalls, 2);
    QTest::qWait(1500);
    EXPECT_EQ(desktop.notifications.calls.size(), 2u);
}

TEST_F(DesktopSessionTest, ClosingMidBatchReleasesTheSleepLock) {
    DesktopRecorder desktop(address);
    ASSERT_TRUE(desktop.Ready());
    UsePrivateBus();
    ASSERT_TRUE(GenerateTone(dir->file("long.wav"), 30.0));
    StartBatch({dir->file("long.wav")}, kRealTimeTemplate);
    ASSERT_TRUE(WaitUntil([&] { return desktop.login.LockHeld(); }, 3000));

    frame->close();
    EXPECT_TRUE(WaitUntil([&] { return !desktop.login.LockHeld(); }, 3000));
    EXPECT_TRUE(desktop.notifications.calls.empty());
}

// No one listening, or no bus at all: the batch runs as ever, nothing waits or repeats.
TEST_F(DesktopSessionTest, WithoutServicesOrBusNothingHappens) {
    for (const bool withBus : {true, false}) {
        SCOPED_TRACE(withBus);
        OpenFrame(2);
        const QDBusConnection bus = withBus
                                        ? QDBusConnection::connectToBus(address, QStringLiteral("brimsel-test-empty"))
                                        : QDBusConnection(QStringLiteral("brimsel-test-no-such-connection"));
        auto* session = new CDesktopSession(bus, bus);
        frame->SetDesktopSession(session);
        ASSERT_TRUE(GenerateTone(dir->file("a.wav"), 1.0));
        StartBatch({dir->file("a.wav")});
        ASSERT_TRUE(WaitUntil([&] { return AllRows(ColStatus, QStringLiteral("成功完成")); }, 20000));
        EXPECT_TRUE(WaitUntil([&] { return field()->isHidden(); }, 3000));
        EXPECT_FALSE(session->HoldsSleepLock());
    }
}

}  // namespace
}  // namespace brimsel::test
