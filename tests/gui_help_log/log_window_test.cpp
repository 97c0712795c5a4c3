// The conversion log window: show row, follow selection, live update, hiding and layout.
#include <algorithm>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "engine/job_table.h"
#include "engine/notify_queue.h"
#include "engine/targets.h"
#include "engine/worker.h"
#include "support/test_support.h"
#include "view/form_show_task_log.h"

namespace brimsel {
namespace {

std::wstring W(const std::string& s) { return nek_cppbase::AnsiToWide(s); }

// Processes events until pred holds or timeoutMs passes; returns pred().
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred() && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return pred();
}

QString Text(const std::vector<std::string>& lines) {
    QString all;
    for (const auto& l : lines) all += QString::fromStdString(l) + "\n";
    return all;
}

class LogWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner = std::make_unique<QWidget>();
        owner->resize(800, 600);
        owner->show();
        window = new CFormShowTaskLog(owner.get());
        window->SetJobs(&jobs);
    }

    QString CommandText() const { return window->CommandLineEdit()->text(); }
    QString LogText() const { return window->LogEdit()->toPlainText(); }
    // The last line with text is inside the visible part of the log edit.
    bool NewestLineVisible() const {
        QPlainTextEdit* edit = window->LogEdit();
        QTextCursor newest(edit->document()->findBlockByNumber(edit->blockCount() - 2));
        return edit->viewport()->rect().contains(edit->cursorRect(newest));
    }

    // A row of the table with a log, as the view would hold it.
    int AddRow(const std::string& path, std::vector<std::string> log = {}) {
        const int row = jobs.AddJobs({W(path)});
        Edit(row, [&](ConvertTask& t) { t.logLines = std::move(log); });
        return row;
    }
    const ConvertTask& Task(int row) { return jobs.tasks[static_cast<size_t>(row)]; }
    template <typename F>
    void Edit(int row, F&& edit) { jobs.EditRow(row, edit); }

    // A worker's copy of a row, with more log lines and the given progress.
    ConvertTask Posted(int row, std::vector<std::string> moreLines, const std::wstring& progress) {
        ConvertTask copy = Task(row);
        for (auto& l : moreLines) copy.logLines.push_back(std::move(l));
        copy.progressText = progress;
        return copy;
    }
    // Merges the copy the way the view's notification handler does and feeds the window. As a
    // worker's notification, it carries only the lines the row does not have yet.
    void Notify(const ConvertTask& posted) {
        ConvertTask sent = posted;
        size_t have = 0;
        for (const ConvertTask& t : jobs.tasks)
            if (t.id == posted.id) have = std::min(t.logLines.size(), posted.logLines.size());
        JobLog fresh;
        for (size_t i = have; i < posted.logLines.size(); ++i) fresh.push_back(posted.logLines[i]);
        sent.logLines = std::move(fresh);
        window->OnTaskMerged(sent, jobs.MergeNotification(sent));
    }

    std::unique_ptr<QWidget> owner;
    QPointer<CFormShowTaskLog> window;
    JobTable jobs;
};

TEST_F(LogWindowTest, StartsHiddenAsAWindowOfItsOwnWithItsTwoEdits) {
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), owner.get());
    EXPECT_EQ(window->windowTitle(), "转换日志");
    EXPECT_EQ(window->findChild<QLineEdit*>("1015"), window->CommandLineEdit());
    EXPECT_EQ(window->findChild<QPlainTextEdit*>("1029"), window->LogEdit());
    EXPECT_TRUE(window->CommandLineEdit()->isReadOnly());
    EXPECT_TRUE(window->LogEdit()->isReadOnly());
    EXPECT_EQ(window->LogEdit()->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(window->shownInputPath().empty());
}

TEST_F(LogWindowTest, ShowRowFillsAndShowsHidesWithoutSelectionAndKeepsTextForAMissingRecord) {
    const int row = AddRow("/m/a.wav", {"line one", "line two"});
    Edit(row, [](ConvertTask& t) { t.commandLine = L"ffmpeg -hide_banner -i \"/m/a.wav\" -y \"/m/a.mp3\""; });

    window->ShowSelectedRow(jobs, row);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(LogText(), "line one\nline two\n");
    EXPECT_EQ(CommandText(), "ffmpeg -hide_banner -i \"/m/a.wav\" -y \"/m/a.mp3\"");
    EXPECT_EQ(window->shownInputPath(), L"/m/a.wav");

    // A selected row that has no record (the table is shorter) still shows the window as it was.
    window->hide();
    window->ShowSelectedRow(jobs, 5);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(LogText(), "line one\nline two\n");
    EXPECT_EQ(window->shownInputPath(), L"/m/a.wav");

    // A double click with nothing selected hides it; the texts stay for the next show.
    window->ShowSelectedRow(jobs, -1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(LogText(), "line one\nline two\n");
}

TEST_F(LogWindowTest, CommandLineFieldShowsWhatTheJobHasSoFar) {
    struct Case {
        const char* name;
        std::wstring commandTemplate;
        std::wstring commandLine;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"never started: the input path", L"", L"", "/m/never.flac"},
        {"queued: the template it was given", L"ffmpeg -i \"<InFileDir>/<InFilePre>.<InFileExt>\" x.mp3", L"",
         "ffmpeg -i \"<InFileDir>/<InFilePre>.<InFileExt>\" x.mp3"},
        {"ran: its command line", L"ffmpeg -i t", L"ffmpeg -i \"/m/never.flac\" x.mp3", "ffmpeg -i \"/m/never.flac\" x.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertTask task;
        task.id = 40;
        task.inputPath = L"/m/never.flac";
        task.commandTemplate = c.commandTemplate;
        task.commandLine = c.commandLine;
        window->FollowSelection(nullptr);
        window->FollowSelection(&task);
        EXPECT_EQ(CommandText(), c.expected);
        EXPECT_EQ(LogText(), "");
    }
}

TEST_F(LogWindowTest, FollowsTheSelectionButKeepsTheJobItAlreadyHolds) {
    const int a = AddRow("/m/a.wav", {"probe a"});
    const int b = AddRow("/m/b.wav", {"probe b"});
    const int a2 = AddRow("/m/a.wav", {"second row of a"});  // the same file, another job
    window->ShowSelectedRow(jobs, a);
    ASSERT_TRUE(window->isVisible());

    // Lines appended since the fill survive a selection that lands on the same job.
    Edit(a, [](ConvertTask& t) { t.progressText = L"10%"; });
    Notify(Posted(a, {"progress 20%"}, L"20%"));
    ASSERT_EQ(LogText(), "probe a\nprogress 20%\n");
    Edit(a, [](ConvertTask& t) { t.logLines.push_back("collected but not yet shown"); });
    window->FollowSelectedRow(jobs, a);
    EXPECT_EQ(LogText(), "probe a\nprogress 20%\n");

    window->FollowSelectedRow(jobs, b);
    EXPECT_EQ(LogText(), "probe b\n");
    EXPECT_EQ(CommandText(), "/m/b.wav");
    EXPECT_EQ(window->shownInputPath(), L"/m/b.wav");

    // A second row of the same file is a job of its own with its own log.
    window->FollowSelectedRow(jobs, a);
    window->FollowSelectedRow(jobs, a2);
    EXPECT_EQ(LogText(), "second row of a\n");
    EXPECT_EQ(window->shownTaskId(), Task(a2).id);

    // Clearing the selection empties both edits and leaves the window as it was.
    window->FollowSelectedRow(jobs, -1);
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(CommandText(), "");
    EXPECT_TRUE(window->shownInputPath().empty());
    EXPECT_TRUE(window->isVisible());

    // Coming back to a job shows every line it has collected.
    window->FollowSelectedRow(jobs, a);
    EXPECT_EQ(LogText(), Text(Task(a).logLines));
    EXPECT_EQ(window->LogEdit()->blockCount(), 4);
}

TEST_F(LogWindowTest, RewritesUntilTheFirstPercentageThenAppendsTheNewLines) {
    const int row = AddRow("/m/song.flac", {"probe 1", "probe 2"});
    const int other = AddRow("/m/other.flac", {"other probe"});
    window->ShowSelectedRow(jobs, row);

    // Queued and started: progressText is empty before each of these, so the whole log is written.
    Edit(row, [](ConvertTask& t) {
        t.convertRequested = 1;
        t.convertState = Running;
    });
    ConvertTask started = Posted(row, {"queued", "started", "command line"}, L"");
    started.commandLine = L"ffmpeg -hide_banner -i \"/m/song.flac\" -y \"/m/song.mp3\"";
    Notify(started);
    EXPECT_EQ(LogText(), "probe 1\nprobe 2\nqueued\nstarted\ncommand line\n");
    EXPECT_EQ(CommandText(), "ffmpeg -hide_banner -i \"/m/song.flac\" -y \"/m/song.mp3\"");

    // The first percentage: the row's progress was still empty, so this rewrites too.
    Notify(Posted(row, {"Duration: 00:03:00.00", "size= 1kB time=00:00:01.00 1%"}, L"1%"));
    const QString afterFirst = LogText();
    EXPECT_TRUE(afterFirst.endsWith("Duration: 00:03:00.00\nsize= 1kB time=00:00:01.00 1%\n"));

    // From now on every line collected since the previous notification is appended.
    Notify(Posted(row, {"encoder chatter", "size= 9kB time=00:00:09.00 5%"}, L"5%"));
    const QString afterFive = afterFirst + "encoder chatter\nsize= 9kB time=00:00:09.00 5%\n";
    EXPECT_EQ(LogText(), afterFive);
    EXPECT_TRUE(NewestLineVisible());
    EXPECT_EQ(window->LogEdit()->textCursor().position(), LogText().size());

    // Another job's notification leaves the window alone.
    Notify(Posted(other, {"other line"}, L""));
    EXPECT_EQ(LogText(), afterFive);

    // A copy without log lines appends nothing.
    ConvertTask empty = Task(row);
    empty.logLines.clear();
    empty.progressText = L"6%";
    window->LiveUpdate(empty, false);
    EXPECT_EQ(LogText(), afterFive);

    // The command line is not rewritten by appends.
    ConvertTask renamed = Posted(row, {"final statistics", "succeeded"}, L"100%");
    renamed.commandLine = L"changed";
    Notify(renamed);
    EXPECT_EQ(LogText(), afterFive + "final statistics\nsucceeded\n");
    EXPECT_EQ(CommandText(), "ffmpeg -hide_banner -i \"/m/song.flac\" -y \"/m/song.mp3\"");

    // A notification for a row that was removed meanwhile reaches nothing.
    const ConvertTask late = Posted(row, {"late"}, L"100%");
    jobs.RemoveRows({row});
    Notify(late);
    EXPECT_EQ(LogText(), afterFive + "final statistics\nsucceeded\n");
}

TEST_F(LogWindowTest, OpensAtTheEndAndKeepsTheUsersPlaceWhileLinesArrive) {
    ConvertTask task;
    task.id = 3;
    task.inputPath = L"/m/long.avi";
    task.progressText = L"40%";
    for (int i = 0; i < 400; ++i) task.logLines.push_back("frame=" + std::to_string(i) + " size= 1kB time=00:00:01.00");
    task.logLines.push_back(" 用户已停止转换.");
    QScrollBar* bar = window->LogEdit()->verticalScrollBar();
    auto atEnd = [&] { return bar->maximum() > 0 && bar->value() == bar->maximum() && NewestLineVisible(); };
    auto append = [&](const std::string& line) {
        task.logLines.push_back(line);
        window->LiveUpdate(task, false);
    };

    // Shown: the last line is in view without any scrolling.
    window->ShowTask(&task);
    ASSERT_TRUE(WaitUntil([&] { return !window->IsFilling(); }, 5000));
    QApplication::processEvents();
    EXPECT_TRUE(atEnd());
    append("one more");
    EXPECT_TRUE(atEnd());

    // Scrolled up to read: new lines leave the place alone.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int reading = bar->value();
    ASSERT_LT(reading, bar->maximum());
    for (int i = 0; i < 5; ++i) append("while reading " + std::to_string(i));
    EXPECT_EQ(bar->value(), reading);
    EXPECT_FALSE(window->FollowsEnd());

    // Back at the end, it follows again.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    append("following again");
    EXPECT_TRUE(atEnd());

    // A rewrite of the log opens at its end even after the user scrolled up.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    task.progressText.clear();
    window->LiveUpdate(task, true);
    ASSERT_TRUE(WaitUntil([&] { return !window->IsFilling(); }, 5000));
    EXPECT_TRUE(atEnd());

    // So does a log shown while the window was hidden, once the window appears.
    window->hide();
    ConvertTask other = task;
    other.id = 4;
    other.inputPath = L"/m/other.avi";
    window->FollowSelection(&other);
    window->ShowTask(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !window->IsFilling(); }, 5000));
    QApplication::processEvents();
    EXPECT_TRUE(atEnd());
}

TEST_F(LogWindowTest, FollowsARealConversionLineByLine) {
    test::TempDir dir;
    const std::string input = dir.file("tone 4s.wav");
    ASSERT_TRUE(test::GenerateTone(input, 4.0));
    ASSERT_EQ(test::RunCommand({"sh", "-c", "command -v ffmpeg"}), 0) << "ffmpeg must be on PATH";
    std::string encoder;
    test::RunCommand({"sh", "-c", "command -v ffmpeg"}, &encoder);
    nek_cppbase::TrimChars(encoder, " \r\n");

    NotifyQueue queue;
    const int row = jobs.AddJobs({W(input)});
    WorkerPool pool(jobs, queue, encoder, 1);
    window->ShowSelectedRow(jobs, row);

    // -re reads the input in real time, so the run lasts long enough for several percentages.
    const std::wstring slow = L"ffmpeg -hide_banner -re -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/<InFilePre>.mp3\"";
    bool started = false;
    int rewrites = 0, appends = 0;
    QString expected = LogText();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << LogText().toStdString();
        // Start once the probe is in, so that the start sees a probed file.
        if (!started && jobs.CopyOf(row).probeState == Probed) {
            jobs.StartAll({slow, W(dir.path()), L"mp3"});
            started = true;
        }
        const bool done = started && jobs.CopyOf(row).convertState >= Succeeded && pool.BusyCount() == 0;
        for (auto& posted : queue.TakeAll(std::chrono::milliseconds(done ? 0 : 100))) {
            const MergeResult merged = jobs.MergeNotification(*posted);
            ASSERT_EQ(merged.rows.size(), 1u);
            if (merged.rows[0].progressWasEmpty) {
                ++rewrites;
                expected = Text(jobs.CopyOf(row).logLines);
            } else {
                ++appends;
                // Every line new since the previous notification is appended.
                expected += Text(posted->logLines);
            }
            window->OnTaskMerged(*posted, merged);
            ASSERT_EQ(LogText(), expected);
        }
        if (done) break;
    }
    const ConvertTask finished = jobs.CopyOf(row);
    ASSERT_EQ(finished.convertState, Succeeded) << LogText().toStdString();
    EXPECT_GE(rewrites, 2);  // the probe and the start
    EXPECT_GE(appends, 2);   // percentages and the result
    EXPECT_TRUE(LogText().contains("%"));
    EXPECT_TRUE(LogText().endsWith(QString::fromStdString(finished.logLines.back()) + "\n"));
    // Appending showed every line; coming back shows the same.
    EXPECT_EQ(LogText(), Text(finished.logLines));
    window->FollowSelection(nullptr);
    window->FollowSelectedRow(jobs, row);
    EXPECT_EQ(LogText(), Text(finished.logLines));
    pool.Shutdown();
}

TEST_F(LogWindowTest, BrokenBytesNeverCutALineOrTheLinesAfterIt) {
    struct Case {
        const char* name;
        std::string line;
        QString expected;
    };
    const QString r = QString(QChar(0xFFFD));
    const std::vector<Case> cases = {
        {"NUL inside", std::string("before\0after", 12), "before" + r + "after"},
        {"NUL first and last", std::string("\0x\0", 3), r + "x" + r},
        {"stray continuation byte", "a\x80z", "a" + r + "z"},
        {"cut-off sequence", "a\xE4\xB8", "a" + r},
        {"encoded surrogate", "a\xED\xA0\x80z", "a" + r + r + r + "z"},
        {"valid Chinese", "提示: 转换已成功完成", "提示: 转换已成功完成"},
    };
    std::vector<std::string> log;
    QString expectedAll;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString got = LogLineText(c.line);
        // Invalid sequences may take one or more replacement characters; the text around them stays.
        QString squeezed = got;
        QString want = c.expected;
        squeezed.replace(QRegularExpression(r + "+"), r);
        want.replace(QRegularExpression(r + "+"), r);
        EXPECT_EQ(squeezed, want);
        log.push_back(c.line);
        expectedAll += got + "\n";
    }
    ConvertTask task;
    task.id = 1;
    task.inputPath = L"/m/x.wav";
    task.logLines = log;
    window->ShowTask(&task);
    EXPECT_EQ(window->LogEdit()->blockCount(), static_cast<int>(log.size()) + 1);
    EXPECT_EQ(window->LogEdit()->document()->findBlockByNumber(static_cast<int>(log.size()) - 1).text(), "提示: 转换已成功完成");

    // The same lines arriving one by one.
    task.progressText = L"1%";
    for (const std::string& line : log) {
        ConvertTask one = task;
        one.logLines = JobLog{line};
        window->LiveUpdate(one, false);
    }
    EXPECT_EQ(LogText(), expectedAll + expectedAll);
}

TEST_F(LogWindowTest, ClosingEscAndEnterOnlyHide) {
    ConvertTask task;
    task.id = 3;
    task.inputPath = L"/m/kept.wav";
    task.logLines = {"kept"};
    for (const char* how : {"close", "escape", "enter"}) {
        SCOPED_TRACE(how);
        window->ShowTask(&task);
        ASSERT_TRUE(window->isVisible());
        if (std::string(how) == "close") {
            window->close();
        } else {
            QTest::keyClick(window->LogEdit(), std::string(how) == "escape" ? Qt::Key_Escape : Qt::Key_Return);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(window.isNull());
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(LogText(), "kept\n");
        EXPECT_EQ(window->shownInputPath(), L"/m/kept.wav");
    }
    // It goes with its owner.
    owner.reset();
    EXPECT_TRUE(window.isNull());
}

TEST_F(LogWindowTest, ResizingKeepsTheMarginsEqual) {
    window->show();
    const int left = window->CommandLineEdit()->x();
    const int top = window->CommandLineEdit()->y();
    const int logTop = window->LogEdit()->y();
    for (const QSize size : {QSize(1000, 700), QSize(400, 300), QSize(1600, 1000)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        QApplication::processEvents();
        const QSize client = window->size();
        const QRect cmd = window->CommandLineEdit()->geometry();
        const QRect log = window->LogEdit()->geometry();
        EXPECT_EQ(cmd.x(), left);
        EXPECT_EQ(cmd.y(), top);
        EXPECT_EQ(client.width() - (cmd.x() + cmd.width()), left);
        EXPECT_EQ(log.x(), left);
        EXPECT_EQ(log.y(), logTop);
        EXPECT_EQ(client.width() - (log.x() + log.width()), left);
        EXPECT_EQ(client.height() - (log.y() + log.height()), left);
    }
}

TEST_F(LogWindowTest, AWindowLeftOpenOnALongConversionStaysAsSmallAsTheJobsLog) {
    const int row = AddRow("/m/long.mkv", {"Input #0", "  Duration: 10:00:00.00"});
    Edit(row, [](ConvertTask& t) { t.progressText = L"1%"; });
    window->ShowSelectedRow(jobs, row);
    ASSERT_TRUE(WaitUntil([&] { return !window->IsFilling(); }, 10000));

    // Hours of progress lines, as the worker sends them: a few hundred per notification.
    int next = 0;
    int mostShown = 0;
    for (int burst = 0; burst < 60; ++burst) {
        std::vector<std::string> lines;
        for (int i = 0; i < 500; ++i) lines.push_back("frame=" + std::to_string(next++) + " time=00:00:01.00 1%");
        ConvertTask sent = Task(row);
        sent.logLines = JobLog(lines);
        window->OnTaskMerged(sent, jobs.MergeNotification(sent));
        mostShown = std::max(mostShown, window->LogEdit()->blockCount());
        if (burst % 10 == 0) WaitUntil([&] { return !window->IsFilling(); }, 10000);
    }
    ASSERT_TRUE(WaitUntil([&] { return !window->IsFilling(); }, 20000));
    // 30,000 lines went by; the job kept its first lines, a note and its last 10,000, and so
    // does the window, give or take the lines that arrived since it last took the log.
    EXPECT_LT(mostShown, static_cast<int>(kLogHeadLines + kLogTailLines) * 13 / 10);
    ASSERT_GT(Task(row).logLines.omitted(), 0u);
    const QStringList shown = LogText().split('\n');
    const JobLog& kept = Task(row).logLines;
    EXPECT_EQ(shown.front(), "Input #0");
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString& l) { return l.contains("省略了"); }));
    // The newest lines are the job's newest lines, in order, the last one included.
    for (size_t i = 1; i <= 100; ++i)
        ASSERT_EQ(shown[shown.size() - 1 - static_cast<qsizetype>(i)].toStdString(), kept[kept.size() - i]) << i;
}

TEST_F(LogWindowTest, FillsAHundredThousandLineLogWithoutHoldingUpTheUserInterface) {
    ConvertTask task;
    task.id = 9;
    task.inputPath = L"/m/long.mkv";
    task.progressText = L"50%";
    task.logLines.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        task.logLines.push_back("frame=" + std::to_string(i) + " fps=25 q=28.0 size=   1024kB time=00:10:00.00 bitrate= 800.0kbits/s speed=1.0x 50%");
    }
    ConvertTask other;
    other.id = 10;
    other.inputPath = L"/m/short.wav";
    other.logLines = {"short log"};

    // Another job chosen while a long fill is under way replaces it completely.
    window->ShowTask(&task);
    ASSERT_TRUE(window->IsFilling());
    window->FollowSelection(&other);
    EXPECT_FALSE(window->IsFilling());
    QApplication::processEvents();
    EXPECT_EQ(LogText(), "short log\n");

    // The first page is there at once; a line that arrives meanwhile lands after all the others.
    window->ShowTask(&task);
    ASSERT_TRUE(window->IsFilling());
    EXPECT_EQ(window->LogEdit()->document()->firstBlock().text(), QString::fromStdString(task.logLines[0]));
    // A job keeps its first and its most recent lines: what a hundred thousand become.
    const int kept = static_cast<int>(task.logLines.size());
    ASSERT_LT(kept, 100000);
    ConvertTask live = task;
    live.logLines = JobLog{"提示: 2024-01-01 00:00:00 转换已成功完成"};
    window->LiveUpdate(live, false);
    ASSERT_TRUE(WaitUntil([&] { return !window->IsFilling(); }, 60000));
    EXPECT_EQ(window->LogEdit()->blockCount(), kept + 2);
    EXPECT_EQ(window->LogEdit()->document()->findBlockByNumber(kept - 1).text(), QString::fromStdString(task.logLines.back()));
    EXPECT_EQ(window->LogEdit()->document()->findBlockByNumber(kept).text(), "提示: 2024-01-01 00:00:00 转换已成功完成");
    EXPECT_TRUE(NewestLineVisible());

    // Once filled, a live line goes straight in.
    live.logLines = JobLog{"one more"};
    window->LiveUpdate(live, false);
    EXPECT_FALSE(window->IsFilling());
    EXPECT_EQ(window->LogEdit()->blockCount(), kept + 3);
    EXPECT_TRUE(NewestLineVisible());
}

}  // namespace
}  // namespace brimsel
