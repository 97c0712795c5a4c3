// Converting from the ribbon: statuses, the control lock, stopping, the waiting
// box, closing during a conversion, and bad input around a running batch.
#include <QElapsedTimer>
#include <QTest>
#include <filesystem>

#include "gui_fixture.h"

namespace brimsel::test {
namespace {

// Reading the input at its own pace makes a conversion last as long as the media.
const QString kRealTimeMp3 = QStringLiteral(
    "ffmpeg -hide_banner -re -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -acodec mp3 -y \"<OutDir>/<InFilePre>.mp3\"");

class ConversionTest : public GuiTest {
protected:
    // n tones of the given length in dir/in, the output folder dir/out, durations shown.
    void AddTones(int n, double seconds) {
        std::filesystem::create_directories(dir->file("in"));
        std::filesystem::create_directories(dir->file("out"));
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i) {
            paths.push_back(dir->file("in/tone" + std::to_string(i) + ".wav"));
            ASSERT_TRUE(GenerateTone(paths.back(), seconds));
        }
        AddThroughDialog(paths);
        ASSERT_TRUE(WaitUntil([&] { return AllDurationsShown(); }, 20000));
        outputDir()->setText(QString::fromStdString(dir->file("out")));
    }
    bool IsRunningStatus(const QString& s) const { return s == "已启动..." || s.endsWith('%'); }
};

TEST_F(ConversionTest, StartAllGoesFromQueuedThroughProgressToSuccessAndUnlocks) {
    AddTones(3, 2.5);
    TypeCommandLine(kRealTimeMp3);
    EXPECT_FALSE(ControlsLockedNow());

    Click(cmd::kStartAll);
    EXPECT_TRUE(messages.isEmpty());
    // Three jobs, two workers: the third waits in the queue.
    EXPECT_TRUE(ControlsLockedNow());
    EXPECT_TRUE(AllRows(ColStatus, "排队中..."));

    ASSERT_TRUE(WaitUntil([&] { return AllRows(ColStatus, "成功完成"); }, 30000));
    EXPECT_FALSE(ControlsLockedNow());
    for (int r = 0; r < 3; ++r) {
        const QStringList& seen = statusHistory[r];
        ASSERT_GE(seen.size(), 4) << seen.join(" | ").toStdString();
        EXPECT_EQ(seen.front(), "排队中...");
        EXPECT_EQ(seen[1], "已启动...");
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const QString& s) { return s.endsWith('%'); }))
            << seen.join(" | ").toStdString();
        EXPECT_EQ(seen.back(), "成功完成");
        EXPECT_TRUE(std::filesystem::exists(dir->file("out/tone" + std::to_string(r) + ".mp3")));
    }
    // While locked the edits ignored typing; now they take it again.
    QTest::keyClicks(commandLine(), " -x");
    EXPECT_TRUE(commandLine()->text().endsWith(" -x"));

    // Everything finished: a second start queues nothing.
    statusHistory.clear();
    Click(cmd::kStartAll);
    EXPECT_TRUE(AllRows(ColStatus, "成功完成"));
    EXPECT_FALSE(ControlsLockedNow());
}

TEST_F(ConversionTest, LockedEditsRefuseTypingAndTheBrowseButton) {
    AddTones(1, 3.0);
    TypeCommandLine(kRealTimeMp3);
    const QColor editable = outputDir()->palette().color(QPalette::Base);
    const QColor window = view()->palette().color(QPalette::Window);
    ASSERT_NE(editable, window);
    // The colour inside the field, right of its short text.
    auto fieldColour = [](QLineEdit* edit) {
        return QColor(edit->grab().toImage().pixel(edit->width() - 6, edit->height() / 2));
    };
    EXPECT_EQ(fieldColour(outputDir()), editable);

    Click(cmd::kStartAll);
    ASSERT_TRUE(ControlsLockedNow());
    // Locked fields look read-only: they show the window's colour, their text its own.
    for (QLineEdit* edit : {commandLine(), outputDir()}) {
        EXPECT_EQ(edit->palette().color(QPalette::Base), window);
        EXPECT_EQ(edit->palette().color(QPalette::Text), view()->palette().color(QPalette::Text));
    }
    EXPECT_EQ(fieldColour(outputDir()), window);
    const QString before = commandLine()->text();
    QTest::keyClicks(commandLine(), "zzz");
    QTest::keyClicks(outputDir(), "zzz");
    EXPECT_EQ(commandLine()->text(), before);
    EXPECT_FALSE(outputDir()->text().endsWith("zzz"));
    bool picked = false;
    view()->dialogs.pickFolder = [&](QWidget*, const QString&) {
        picked = true;
        return std::optional<QString>();
    };
    QTest::mouseClick(browse(), Qt::LeftButton);
    EXPECT_FALSE(picked);
    // Choosing a target still rewrites the locked command line.
    targets()->setFocus();
    QTest::keyClick(targets(), Qt::Key_Down);
    EXPECT_TRUE(commandLine()->text().endsWith("<InFilePre>.wma\""));
    Click(cmd::kStopAll);
    ASSERT_TRUE(WaitUntil([&] { return !ControlsLockedNow(); }, 5000));
    for (QLineEdit* edit : {commandLine(), outputDir()}) EXPECT_EQ(edit->palette().color(QPalette::Base), editable);
    EXPECT_EQ(fieldColour(outputDir()), editable);
}

TEST_F(ConversionTest, StopAllDequeuesWaitingJobsAndEndsRunningOnes) {
    AddTones(4, 20.0);
    TypeCommandLine(kRealTimeMp3);
    Click(cmd::kStartAll);
    ASSERT_TRUE(WaitUntil([&] { return IsRunningStatus(Cell(0, ColStatus)) && IsRunningStatus(Cell(1, ColStatus)); },
                          10000));
    ASSERT_EQ(Cell(2, ColStatus), "排队中...");

    Click(cmd::kStopAll);
    // Queued jobs leave the queue at once; running ones wait for their encoder to end.
    EXPECT_EQ(Cell(2, ColStatus), "停止排队");
    EXPECT_EQ(Cell(3, ColStatus), "停止排队");
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(WaitUntil([&] { return Cell(0, ColStatus) == "错误" && Cell(1, ColStatus) == "错误"; }, 5000));
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_FALSE(ControlsLockedNow());
    EXPECT_TRUE(WaitUntil([] { return LiveEncoderChildren() == 0; }, 2000));
    {
        nek_cppbase::CNekLockGuard lock(view()->Jobs().stopLock);
        EXPECT_TRUE(view()->Jobs().stopIds.empty());
    }
    // The stopped queue can be started again.
    TypeCommandLine(kRealTimeMp3);
    Click(cmd::kStopAll);
    Click(cmd::kStartAll);
    EXPECT_EQ(Cell(2, ColStatus), "排队中...");
    Click(cmd::kStopAll);
}

TEST_F(ConversionTest, DeleteKeyOnARunningRowStopsItsEncoder) {
    AddTones(2, 20.0);
    TypeCommandLine(kRealTimeMp3);
    Click(cmd::kStartAll);
    ASSERT_TRUE(WaitUntil([&] { return IsRunningStatus(Cell(0, ColStatus)) && LiveEncoderChildren() == 2; }, 10000));

    SelectRows({0});
    QTest::keyClick(list(), Qt::Key_Delete);
    ASSERT_EQ(model()->rowCount(), 1);
    EXPECT_EQ(Cell(0, ColFileName), "tone1.wav");
    // The removed row's encoder ends; the other conversion goes on.
    EXPECT_TRUE(WaitUntil([] { return LiveEncoderChildren() == 1; }, 3000));
    EXPECT_TRUE(IsRunningStatus(Cell(0, ColStatus)));
    Click(cmd::kStopAll);
    EXPECT_TRUE(WaitUntil([] { return LiveEncoderChildren() == 0; }, 3000));
}

TEST_F(ConversionTest, StartWhileProbingShowsTheWaitingBoxOnce) {
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        paths.push_back(dir->file("p" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(GenerateTone(paths.back(), 0.5));
    }
    AddThroughDialog(paths);
    // No event has been handled since: no probe result has reached the rows yet.
    Click(cmd::kStartAll);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "正在分析媒体文件的信息中，请稍候！");
    EXPECT_TRUE(AllRows(ColStatus, ""));
    EXPECT_FALSE(ControlsLockedNow());

    ASSERT_TRUE(WaitUntil([&] { return AllDurationsShown(); }, 15000));
    Click(cmd::kStartAll);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(WaitUntil([&] { return AllRows(ColStatus, "成功完成"); }, 15000));
}

TEST_F(ConversionTest, ClosingDuringAConversionEndsTheEncoderPromptly) {
    AddTones(3, 30.0);
    TypeCommandLine(kRealTimeMp3);
    Click(cmd::kStartAll);
    ASSERT_TRUE(WaitUntil([&] { return LiveEncoderChildren() == 2; }, 10000));

    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(frame->close());
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(LiveEncoderChildren(), 0);
}

TEST_F(ConversionTest, FailedRowsTellWhyInTheirStatusTooltip) {
    AddTones(1, 0.5);
    const auto tip = [&](int row) { return model()->data(model()->index(row, ColStatus), Qt::ToolTipRole).toString(); };
    // A folder that cannot be made (a file stands in its way): the row says why, the log ends with it.
    WriteTextFile(dir->file("blocker"), "x");
    outputDir()->setText(QString::fromStdString(dir->file("blocker/out")));
    Click(cmd::kStartAll);
    ASSERT_TRUE(WaitUntil([&] { return Cell(0, ColStatus) == "错误"; }, 15000));
    EXPECT_FALSE(ControlsLockedNow());
    EXPECT_EQ(tip(0), "文件或文件夹不存在");
    EXPECT_NE(view()->Jobs().CopyOf(0).logLines.back().find("失败原因：文件或文件夹不存在"), std::string::npos);

    // A missing folder is created; the tooltip goes with the failure.
    outputDir()->setText(QString::fromStdString(dir->file("new/folder")));
    Click(cmd::kStartAll);
    EXPECT_TRUE(WaitUntil([&] { return Cell(0, ColStatus) == "成功完成"; }, 15000));
    EXPECT_TRUE(tip(0).isEmpty());
    EXPECT_TRUE(std::filesystem::exists(dir->file("new/folder/tone0.mp3")));

    // Two files of one name from different folders into one output folder: the second is refused.
    std::filesystem::create_directories(dir->file("other"));
    ASSERT_TRUE(GenerateTone(dir->file("other/tone0.wav"), 0.5));
    AddThroughDialog({dir->file("other/tone0.wav")});
    ASSERT_TRUE(WaitUntil([&] { return AllDurationsShown(); }, 20000));
    Click(cmd::kStartAll);
    ASSERT_TRUE(WaitUntil([&] { return Cell(1, ColStatus) == "错误"; }, 15000));
    EXPECT_EQ(tip(1), "另一个任务已在写入同一个输出文件");
}

TEST_F(ConversionTest, RowsAddedAndRemovedDuringABatchLeaveTheOthersAlone) {
    AddTones(3, 2.0);
    TypeCommandLine(kRealTimeMp3);
    Click(cmd::kStartAll);
    ASSERT_TRUE(WaitUntil([&] { return IsRunningStatus(Cell(0, ColStatus)) && IsRunningStatus(Cell(1, ColStatus)); },
                          10000));

    // Removing a running row stops its encoder; the others go on.
    SelectRows({0});
    Click(cmd::kRemoveSelected);
    EXPECT_EQ(Cell(0, ColFileName), "tone1.wav");

    // Thousands of rows arriving mid-batch are shown at once and wait for a worker.
    std::vector<std::string> many;
    for (int i = 0; i < 3000; ++i) many.push_back(dir->file("missing/m" + std::to_string(i) + ".wav"));
    AddThroughDialog(many);
    EXPECT_EQ(model()->rowCount(), 3002);
    EXPECT_EQ(Cell(3001, ColNumber), "3002");

    ASSERT_TRUE(WaitUntil([&] { return Cell(0, ColStatus) == "成功完成" && Cell(1, ColStatus) == "成功完成"; }, 20000));
    EXPECT_FALSE(ControlsLockedNow());

    QElapsedTimer timer;
    timer.start();
    frame->close();
    EXPECT_LT(timer.elapsed(), 3000);
}

}  // namespace
}  // namespace brimsel::test
