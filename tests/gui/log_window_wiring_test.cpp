// The conversion log window as the main view drives it: double click, selection,
// live lines of a real conversion, removed rows.
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>

#include "gui_fixture.h"
#include "view/form_show_task_log.h"

namespace brimsel::test {
namespace {

const QString kRealTimeMp3 = QStringLiteral(
    "ffmpeg -hide_banner -re -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -acodec mp3 -y \"<OutDir>/<InFilePre>.mp3\"");

QString WholeLog(const std::vector<std::string>& lines) {
    QString text;
    for (const std::string& line : lines) text += LogLineText(line) + QLatin1Char('\n');
    return text;
}

class LogWindowWiringTest : public GuiTest {
protected:
    CFormShowTaskLog* window() const { return view()->LogWindow(); }
    QString LogText() const { return window()->LogEdit()->toPlainText(); }
    QPoint RowPoint(int row) const { return list()->visualRect(model()->index(row, ColFileName)).center(); }
    // Through the window: press, release, and a second press that becomes the double click.
    void DoubleClick(const QPoint& viewportPos, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseDClick(frame->windowHandle(), Qt::LeftButton, modifiers,
                           list()->viewport()->mapTo(frame.get(), viewportPos));
    }

    std::vector<std::string> AddTones(int n, double seconds) {
        std::filesystem::create_directories(dir->file("out"));
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i) {
            paths.push_back(dir->file("tone" + std::to_string(i) + ".wav"));
            EXPECT_TRUE(GenerateTone(paths.back(), seconds));
        }
        AddThroughDialog(paths);
        EXPECT_TRUE(WaitUntil([&] { return AllDurationsShown(); }, 20000));
        outputDir()->setText(QString::fromStdString(dir->file("out")));
        return paths;
    }
};

TEST_F(LogWindowWiringTest, DoubleClickShowsTheFirstSelectedRowAndHidesWithNothingSelected) {
    ASSERT_NE(window(), nullptr);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(window()->isWindow());
    const std::vector<std::string> paths = AddTones(3, 0.5);

    // Several rows selected: the lowest one is shown, not the one under the pointer (whose
    // Ctrl click took it out of the selection).
    SelectRows({1, 2});
    DoubleClick(RowPoint(2), Qt::ControlModifier);
    ASSERT_EQ(view()->FirstSelectedRow(), 1);
    ASSERT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->shownInputPath(), QString::fromStdString(paths[1]).toStdWString());

    // Following the selection replaces the texts; the window stays open.
    SelectRows({0});
    EXPECT_EQ(window()->shownInputPath(), QString::fromStdString(paths[0]).toStdWString());
    EXPECT_EQ(window()->CommandLineEdit()->text(), QString::fromStdString(paths[0]));
    EXPECT_TRUE(window()->isVisible());

    // A double click on empty space clears the selection and hides the window.
    const QRect last = list()->visualRect(model()->index(2, ColFileName));
    DoubleClick(QPoint(last.center().x(), last.bottom() + 3 * last.height()));
    EXPECT_TRUE(view()->SelectedRows().empty());
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(window()->shownInputPath().empty());
    EXPECT_TRUE(LogText().isEmpty());

    // The next double click on a row brings it back.
    DoubleClick(RowPoint(2));
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->shownInputPath(), QString::fromStdString(paths[2]).toStdWString());
}

TEST_F(LogWindowWiringTest, ARealConversionRewritesUntilItsFirstPercentageThenAppendsItsNewLines) {
    // The input's title is not UTF-8: the encoder prints those bytes into the log.
    const std::string input = dir->file("titled.wav");
    ASSERT_EQ(RunCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "sine=duration=4", "-metadata", "title=caf\xe9 \xff end", input}),
              0);
    std::filesystem::create_directories(dir->file("out"));
    AddThroughDialog({input});
    ASSERT_TRUE(WaitUntil([&] { return AllDurationsShown(); }, 20000));
    outputDir()->setText(QString::fromStdString(dir->file("out")));
    TypeCommandLine(kRealTimeMp3);

    SelectRows({0});
    DoubleClick(RowPoint(0));
    ASSERT_TRUE(window()->isVisible());
    const int32_t id = view()->Jobs().CopyOf(0).id;

    // Connected after the window: runs once the window has taken the notification.
    int rewrites = 0, appends = 0;
    QString previous = LogText();
    const QMetaObject::Connection check = QObject::connect(view(), &CBrimselView::taskMerged, frame.get(),
                     [&](const ConvertTask& posted, const MergeResult& result) {
                         if (posted.id != id) return;
                         for (const MergedRow& row : result.rows) {
                             const QString now = LogText();
                             if (row.progressWasEmpty) {
                                 ++rewrites;
                                 // The whole log as the row holds it after the merge.
                                 EXPECT_EQ(now.toStdString(),
                                           WholeLog(view()->Jobs().CopyOf(row.row).logLines).toStdString());
                             } else {
                                 ++appends;
                                 // Every line new since the previous notification.
                                 EXPECT_EQ(now.toStdString(), (previous + WholeLog(posted.logLines)).toStdString());
                             }
                             previous = now;
                         }
                     });
    Click(cmd::kStartAll);
    // Queueing writes a fresh log while the window shows it; selecting the row again keeps it.
    // The run's last line follows its final state in a notification of its own.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const ConvertTask job = view()->Jobs().CopyOf(0);
            return Cell(0, ColStatus) == "成功完成" &&
                   LogLineText(job.logLines.back()).endsWith(QString::fromWCharArray(kLogSucceeded));
        },
        20000));
    QObject::disconnect(check);
    EXPECT_GE(rewrites, 2);  // started, first percentage
    EXPECT_GE(appends, 2);

    // The worker collects several lines per notification and hands all of them on: the window
    // holds the job's whole log, the newest line last.
    const ConvertTask job = view()->Jobs().CopyOf(0);
    EXPECT_EQ(LogText().toStdString(), WholeLog(job.logLines).toStdString());
    EXPECT_TRUE(LogText().endsWith(LogLineText(job.logLines.back()) + QLatin1Char('\n')));

    // A double click on the row shows every line, the broken bytes as replacement marks.
    DoubleClick(RowPoint(0));
    EXPECT_EQ(LogText().toStdString(), WholeLog(job.logLines).toStdString());
    EXPECT_TRUE(LogText().contains(QString::fromUtf8("caf\xef\xbf\xbd \xef\xbf\xbd end"))) << LogText().toStdString();
}

TEST_F(LogWindowWiringTest, ARowRemovedWhileItsLogIsShownEmptiesTheWindowForGood) {
    AddTones(2, 20.0);
    TypeCommandLine(kRealTimeMp3);
    Click(cmd::kStartAll);
    ASSERT_TRUE(WaitUntil([&] { return Cell(0, ColStatus).endsWith('%') && Cell(1, ColStatus).endsWith('%'); }, 10000));
    SelectRows({0});
    DoubleClick(RowPoint(0));
    ASSERT_TRUE(window()->isVisible());
    ASSERT_FALSE(LogText().isEmpty());

    Click(cmd::kRemoveSelected);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->shownTaskId(), -1);
    EXPECT_TRUE(LogText().isEmpty());
    EXPECT_TRUE(window()->CommandLineEdit()->text().isEmpty());

    // The removed job's encoder ends and reports; nothing of it reaches the window.
    ASSERT_TRUE(WaitUntil([] { return LiveEncoderChildren() == 1; }, 5000));
    QTest::qWait(1500);
    EXPECT_TRUE(LogText().isEmpty());

    // The row that moved up is shown on the next double click, live lines and all.
    DoubleClick(RowPoint(0));
    EXPECT_EQ(window()->shownTaskId(), view()->Jobs().CopyOf(0).id);
    const qsizetype lines = LogText().count(QLatin1Char('\n'));
    EXPECT_TRUE(WaitUntil([&] { return LogText().count(QLatin1Char('\n')) > lines; }, 5000));
    Click(cmd::kStopAll);
}

}  // namespace
}  // namespace brimsel::test
