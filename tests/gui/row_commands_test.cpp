// The row menu of the list: which items it offers for which rows, and what they do.
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <filesystem>

#include "gui_fixture.h"

namespace brimsel::test {
namespace {

const QString kRealTimeMp3 = QStringLiteral(
    "ffmpeg -hide_banner -re -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -acodec mp3 -y \"<OutDir>/<InFilePre>.mp3\"");

const int kRowMenuIds[] = {cmd::kStartSelected, cmd::kStopSelected, cmd::kRemoveSelectedRows, cmd::kOpenInputFolder,
                           cmd::kOpenOutputFolder};

// Which of the five items are enabled, in menu order, as "SsDIO" with '-' for a disabled one.
QString EnabledItems(QMenu* menu) {
    const char letters[] = {'S', 'T', 'D', 'I', 'O'};
    QString state;
    for (int i = 0; i < 5; ++i) {
        QAction* action = menu->findChild<QAction*>(QString::number(kRowMenuIds[i]));
        state += action == nullptr ? QLatin1Char('?') : action->isEnabled() ? QLatin1Char(letters[i]) : QLatin1Char('-');
    }
    return state;
}

class RowCommandsTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        RecordFileManager();
    }

    void RecordFileManager() {
        view()->dialogs.selectInFileManager = [this](QWidget*, const QString& path) {
            fileManagerPaths << path;
            return true;
        };
    }

    void AddTones(const std::vector<double>& seconds) {
        std::filesystem::create_directories(dir->file("out"));
        std::vector<std::string> paths;
        for (size_t i = 0; i < seconds.size(); ++i) {
            paths.push_back(dir->file("tone" + std::to_string(i) + ".wav"));
            ASSERT_TRUE(GenerateTone(paths.back(), seconds[i]));
        }
        AddThroughDialog(paths);
    }
    void WaitProbedAndSetOutput() {
        ASSERT_TRUE(WaitUntil([&] { return AllDurationsShown(); }, 20000));
        outputDir()->setText(QString::fromStdString(dir->file("out")));
    }

    QPoint RowPoint(int row) const { return list()->visualRect(model()->index(row, ColFileName)).center(); }
    QPoint BelowLastRow() const {
        const int rows = model()->rowCount();
        const QRect last = list()->visualRect(model()->index(rows - 1, ColFileName));
        return QPoint(last.center().x(), last.bottom() + 3 * last.height());
    }

    // A right click in the list; the menu it opened, or nullptr.
    // A right click through the window, which turns it into a menu request as the desktop
    // does. On a selected row it keeps the selection. Returns the menu it opened, or nullptr.
    QMenu* RightClick(const QPoint& viewportPos) {
        QTest::mouseClick(frame->windowHandle(), Qt::RightButton, Qt::NoModifier,
                          list()->viewport()->mapTo(frame.get(), viewportPos));
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    static void CloseMenu(QMenu* menu) {
        menu->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Chooses an item with the mouse, as a user does.
    static void Choose(QMenu* menu, int id) {
        QAction* action = menu->findChild<QAction*>(QString::number(id));
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The menu over the given selection: its enabled items, then it is closed.
    QString MenuFor(const std::vector<int>& rows) {
        SelectRows(rows);
        QMenu* menu = RightClick(RowPoint(rows.front()));
        if (!menu) return QStringLiteral("no menu");
        const QString state = EnabledItems(menu);
        CloseMenu(menu);
        return state;
    }

    QStringList fileManagerPaths;
};

TEST_F(RowCommandsTest, MenuHasItsFiveItemsAndIsOfferedOnlyInTheList) {
    AddTones({0.5});
    WaitProbedAndSetOutput();
    SelectRows({0});
    QMenu* menu = RightClick(RowPoint(0));
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
    EXPECT_EQ(texts, (QStringList{"启动转换选中行(&S)", "停止转换选中行(&T)", "|", "删除选中行(&D)", "|",
                                  "打开输入文件目录", "打开输出文件目录"}));
    EXPECT_EQ(menu->findChild<QAction*>(QString::number(cmd::kStopSelected))->statusTip(), "停止转换选中的行");
    // A right click keeps the selection it was made on.
    EXPECT_EQ(view()->SelectedRows(), std::vector<int>{0});
    CloseMenu(menu);

    // The form's background and the preview edit's neighbourhood offer no row menu.
    QTest::mouseClick(view(), Qt::RightButton, Qt::NoModifier, QPoint(3, 3));
    QContextMenuEvent onForm(QContextMenuEvent::Mouse, QPoint(3, 3), view()->mapToGlobal(QPoint(3, 3)));
    QCoreApplication::sendEvent(view(), &onForm);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(RowCommandsTest, ItemsFollowTheStatesOfEverySelectedRow) {
    OpenFrame(1);
    RecordFileManager();
    AddTones({0.3, 15.0, 15.0});
    // The probes have had no chance to report: no row can be started yet.
    ASSERT_NE(view()->Jobs().CopyOf(0).probeState, Probed);
    EXPECT_EQ(MenuFor({0}), "--DIO");

    WaitProbedAndSetOutput();
    TypeCommandLine(kRealTimeMp3);
    // An empty spot of the list clears the selection: the menu offers nothing.
    QMenu* menu = RightClick(BelowLastRow());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(view()->SelectedRows().empty());
    EXPECT_EQ(EnabledItems(menu), "-----");
    CloseMenu(menu);

    EXPECT_EQ(MenuFor({0, 1, 2}), "S-DIO");
    SelectRows({0});
    menu = RightClick(RowPoint(0));
    ASSERT_NE(menu, nullptr);
    Choose(menu, cmd::kStartSelected);
    ASSERT_TRUE(WaitUntil([&] { return Cell(0, ColStatus) == "成功完成"; }, 15000));
    EXPECT_EQ(MenuFor({0}), "--DIO");

    // One worker: row 1 runs, row 2 waits.
    SelectRows({1, 2});
    menu = RightClick(RowPoint(1));
    ASSERT_NE(menu, nullptr);
    Choose(menu, cmd::kStartSelected);
    ASSERT_TRUE(WaitUntil([&] { return Cell(1, ColStatus) == "已启动..." || Cell(1, ColStatus).endsWith('%'); }, 10000));
    ASSERT_EQ(Cell(2, ColStatus), "排队中...");
    EXPECT_EQ(MenuFor({1, 2}), "-TDIO");

    SelectRows({2});
    menu = RightClick(RowPoint(2));
    ASSERT_NE(menu, nullptr);
    Choose(menu, cmd::kStopSelected);
    EXPECT_EQ(Cell(2, ColStatus), "停止排队");
    // Succeeded and stopped in the queue: the first cannot start, neither can stop.
    EXPECT_EQ(MenuFor({0, 2}), "--DIO");
    EXPECT_EQ(MenuFor({2}), "S-DIO");

    // A running row whose stop is requested cannot be stopped again; a queued one still can.
    SelectRows({1});
    menu = RightClick(RowPoint(1));
    ASSERT_NE(menu, nullptr);
    Choose(menu, cmd::kStopSelected);
    {
        const ConvertTask job = view()->Jobs().CopyOf(1);
        nek_cppbase::CNekLockGuard lock(view()->Jobs().stopLock);
        // No event has run since the click: the encoder's end has not reached the row.
        ASSERT_EQ(job.convertState, Running);
        ASSERT_EQ(view()->Jobs().stopIds.count(job.id), 1u);
    }
    EXPECT_EQ(MenuFor({1}), "--DIO");
    ASSERT_TRUE(WaitUntil([&] { return Cell(1, ColStatus) == "错误"; }, 5000));
    EXPECT_EQ(MenuFor({1}), "S-DIO");
    SelectRows({1, 2});
    menu = RightClick(RowPoint(1));
    ASSERT_NE(menu, nullptr);
    Choose(menu, cmd::kStartSelected);
    ASSERT_EQ(Cell(2, ColStatus), "排队中...");
    EXPECT_EQ(MenuFor({2}), "-TDIO");
    Click(cmd::kStopAll);
}

TEST_F(RowCommandsTest, DeleteMatchesTheRibbonAndTheOpenItemsAskTheFileManager) {
    AddTones({0.3, 0.3, 0.3, 0.3});
    WaitProbedAndSetOutput();
    SelectRows({0, 2});
    QMenu* menu = RightClick(RowPoint(2));
    ASSERT_NE(menu, nullptr);
    Choose(menu, cmd::kRemoveSelectedRows);
    ASSERT_EQ(model()->rowCount(), 2);
    EXPECT_EQ(Cell(0, ColFileName), "tone1.wav");
    EXPECT_EQ(Cell(1, ColNumber), "2");
    EXPECT_FALSE(ribbonButton(cmd::kRemoveSelected)->isEnabled());

    // Input: the first selected row's file, selected in its folder.
    SelectRows({1, 0});
    menu = RightClick(RowPoint(1));
    ASSERT_NE(menu, nullptr);
    Choose(menu, cmd::kOpenInputFolder);
    EXPECT_EQ(fileManagerPaths, QStringList{QString::fromStdString(dir->file("tone1.wav"))});

    // Output before anything is written: the output folder as typed.
    fileManagerPaths.clear();
    SelectRows({0});
    menu = RightClick(RowPoint(0));
    ASSERT_NE(menu, nullptr);
    Choose(menu, cmd::kOpenOutputFolder);
    EXPECT_EQ(fileManagerPaths, QStringList{QString::fromStdString(dir->file("out"))});

    // Once the job has written its file, that file, even after the edit has changed.
    Click(cmd::kStartAll);
    ASSERT_TRUE(WaitUntil([&] { return AllRows(ColStatus, "成功完成"); }, 15000));
    outputDir()->setText(QString::fromStdString(dir->path()));
    fileManagerPaths.clear();
    view()->OnCommand(cmd::kOpenOutputFolder);
    EXPECT_EQ(fileManagerPaths, QStringList{QString::fromStdString(dir->file("out/tone1.mp3"))});
    EXPECT_EQ(view()->OutputFileOfRow(1), QString::fromStdString(dir->file("out/tone3.mp3")));

    // Nothing written and an empty output edit: nothing to show, nothing asked.
    fileManagerPaths.clear();
    std::filesystem::remove(dir->file("out/tone1.mp3"));
    outputDir()->clear();
    view()->OnCommand(cmd::kOpenOutputFolder);
    EXPECT_TRUE(fileManagerPaths.isEmpty());
    // A template whose last word is an option names no output file.
    TypeCommandLine("ffmpeg -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -f null -");
    ASSERT_TRUE(WaitUntil([&] { return !ControlsLockedNow(); }, 5000));
    AddTones({0.3});
    EXPECT_EQ(view()->OutputFileOfRow(2), QString());

    // No row selected: the input command has nothing to show.
    list()->clearSelection();
    view()->OnCommand(cmd::kOpenInputFolder);
    EXPECT_TRUE(fileManagerPaths.isEmpty());
}

}  // namespace
}  // namespace brimsel::test
