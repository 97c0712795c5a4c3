// Filling and emptying the list, its columns and its layout.
#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QListView>
#include <QGroupBox>
#include <QHeaderView>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "gui_fixture.h"
#include "view/file_list_model.h"
#include "view/view_dialogs.h"

namespace brimsel::test {
namespace {

using FileListTest = GuiTest;

// Four files go in, and "a tone.wav" is given twice. The "fake.mp4" holds only text, so its probe
// fails. With the list still empty, both Clear and Remove are disabled.
TEST_F(FileListTest, AddedFilesGetRowsOutputFolderAndDurations) {
    const std::string a = dir->file("a tone.wav"), b = dir->file("b.mp3"), fake = dir->file("fake.mp4");
    ASSERT_TRUE(GenerateTone(a, 1.0));
    ASSERT_TRUE(GenerateTone(b, 2.0));
    // Text under a media extension: once probed, its row shows "文件错误" and no duration.
    WriteTextFile(fake, "not media at all");
    EXPECT_FALSE(ribbonButton(cmd::kClearList)->isEnabled());
    EXPECT_FALSE(ribbonButton(cmd::kRemoveSelected)->isEnabled());

    // A appears at rows 0 and 3, so the duplicate check further down compares those two jobs.
    AddThroughDialog({a, b, fake, a});

    ASSERT_EQ(model()->rowCount(), 4);
    EXPECT_EQ(Cell(0, ColNumber), "1");
    EXPECT_EQ(Cell(3, ColNumber), "4");
    EXPECT_EQ(Cell(0, ColFileName), "a tone.wav");
    // The directory column holds the file's parent folder, not the full path.
    EXPECT_EQ(Cell(0, ColDirectory), QString::fromStdString(dir->path()));
    EXPECT_EQ(Cell(0, ColStatus), "");
    // The same file twice is two jobs.
    EXPECT_EQ(Cell(3, ColFileName), "a tone.wav");
    // Each row gets its own job id, even when the path is the same.
    EXPECT_NE(view()->Jobs().CopyOf(0).id, view()->Jobs().CopyOf(3).id);
    // The output folder was empty, so the first add fills it with the folder the files came from.
    EXPECT_EQ(outputDir()->text(), QString::fromStdString(dir->path()));
    EXPECT_TRUE(ribbonButton(cmd::kClearList)->isEnabled());
    // Remove needs a selection, and adding rows selects none of them.
    EXPECT_FALSE(ribbonButton(cmd::kRemoveSelected)->isEnabled());

    ASSERT_TRUE(WaitUntil([&] { return AllDurationsShown(); }, 15000));
    EXPECT_EQ(Cell(0, ColDuration), "00:00:01.00");
    // Only the first ten characters are compared, so the last digit of the MP3's probed length may
    // differ from the tone's 2.00 seconds.
    EXPECT_EQ(Cell(1, ColDuration).left(10), "00:00:02.0");
    EXPECT_EQ(Cell(2, ColStatus), "文件错误");
    EXPECT_EQ(Cell(2, ColDuration), "");
    // A probed job that was never started shows no status.
    EXPECT_EQ(Cell(0, ColStatus), "");

    // A second add keeps the output folder the user has.
    outputDir()->setText("/somewhere/else");
    // A second folder, so the new file's folder cannot match the typed one by chance.
    TempDir other;
    const std::string c = other.file("c.wav");
    ASSERT_TRUE(GenerateTone(c, 0.5));
    AddThroughDialog({c});
    EXPECT_EQ(outputDir()->text(), "/somewhere/else");
    EXPECT_EQ(Cell(4, ColNumber), "5");
}

TEST_F(FileListTest, RemovingRowsTwoAndFourOfFiveKeepsTheOthersInOrder) {
    // The tester watches every signal the model sends during the removals and clear below, and it
    // aborts the test on the first inconsistency.
    QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<std::string> paths;
    for (int i = 1; i <= 5; ++i) {
        paths.push_back(dir->file("f" + std::to_string(i) + ".wav"));
        WriteTextFile(paths.back(), "x");  // contents do not matter to the list
    }
    AddThroughDialog(paths);
    // The id of the fifth job, used at the end to show that ids keep counting after a clear.
    const int32_t lastId = view()->Jobs().CopyOf(4).id;

    // The second and fourth rows (indices 1 and 3) are removed together in one command.
    SelectRows({1, 3});
    ASSERT_TRUE(ribbonButton(cmd::kRemoveSelected)->isEnabled());
    Click(cmd::kRemoveSelected);

    ASSERT_EQ(model()->rowCount(), 3);
    const char* expected[] = {"f1.wav", "f3.wav", "f5.wav"};
    for (int r = 0; r < 3; ++r) {
        // The number column is renumbered 1..3 after the removal; it is not kept from the old
        // rows.
        EXPECT_EQ(Cell(r, ColNumber), QString::number(r + 1));
        EXPECT_EQ(Cell(r, ColFileName), expected[r]);
        // The job store keeps wide-string paths in the same order as the model's rows.
        EXPECT_EQ(QString::fromStdWString(view()->Jobs().CopyOf(r).inputPath),
                  QString::fromStdString(dir->file(expected[r])));
    }
    EXPECT_EQ(view()->Jobs().RowCount(), 3u);
    EXPECT_FALSE(ribbonButton(cmd::kRemoveSelected)->isEnabled());

    Click(cmd::kClearList);
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_EQ(view()->Jobs().RowCount(), 0u);
    EXPECT_FALSE(ribbonButton(cmd::kClearList)->isEnabled());

    // Numbers start again at 1; job ids never repeat.
    AddThroughDialog({paths[0]});
    EXPECT_EQ(Cell(0, ColNumber), "1");
    // The id continues from the last one handed out (lastId + 1), so neither removing rows nor
    // clearing the list resets the counter.
    EXPECT_EQ(view()->Jobs().CopyOf(0).id, lastId + 1);
}

TEST_F(FileListTest, DeleteKeyRemovesTheSelectionLikeTheRibbonButton) {
    std::vector<std::string> paths;
    for (int i = 1; i <= 5; ++i) {
        paths.push_back(dir->file("f" + std::to_string(i) + ".wav"));
        WriteTextFile(paths.back(), "x");
    }
    AddThroughDialog(paths);
    // The key clicks below go to the focused list.
    list()->setFocus();

    // Nothing selected: the command is disabled and the key does nothing.
    list()->clearSelection();
    QTest::keyClick(list(), Qt::Key_Delete);
    EXPECT_EQ(model()->rowCount(), 5);

    SelectRows({1, 3});
    // Shift+Delete is the cut key, not a removal.
    QTest::keyClick(list(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(model()->rowCount(), 5);
    QTest::keyClick(list(), Qt::Key_Delete);
    ASSERT_EQ(model()->rowCount(), 3);
    EXPECT_EQ(view()->Jobs().RowCount(), 3u);
    const char* expected[] = {"f1.wav", "f3.wav", "f5.wav"};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(Cell(r, ColNumber), QString::number(r + 1));
        EXPECT_EQ(Cell(r, ColFileName), expected[r]);
    }
    EXPECT_FALSE(ribbonButton(cmd::kRemoveSelected)->isEnabled());
}

// One level adds only the files directly in the folder, skips its subfolders and sorts by name.
// ".hidden.wav" comes first because '.' sorts before letters, and hidden files are not skipped.
TEST_F(FileListTest, FolderCommandsAddOneLevelOrTheSortedTree) {
    namespace fs = std::filesystem;
    const std::string root = dir->file("media");
    fs::create_directories(root + "/sub/deeper");
    // An empty folder, used below to check that a tree walk finding no files changes nothing.
    fs::create_directories(root + "/empty");
    for (const char* f : {"/b.wav", "/a.wav", "/sub/z.mp3", "/sub/deeper/c.wav", "/.hidden.wav"}) {
        WriteTextFile(root + f, "x");
    }

    // This value answers one folder pick only; a pick with no value set counts as cancelled.
    nextPickedFolder = QString::fromStdString(root);
    Click(cmd::kAddDirOne);
    ASSERT_EQ(model()->rowCount(), 3);
    EXPECT_EQ(Cell(0, ColFileName), ".hidden.wav");
    EXPECT_EQ(Cell(1, ColFileName), "a.wav");
    EXPECT_EQ(Cell(2, ColFileName), "b.wav");
    // A folder add also fills the empty output field with the picked folder.
    EXPECT_EQ(outputDir()->text(), QString::fromStdString(root));

    Click(cmd::kClearList);
    outputDir()->clear();
    nextPickedFolder = QString::fromStdString(root);
    Click(cmd::kAddDirTree);
    ASSERT_EQ(model()->rowCount(), 5);
    // The tree is ordered by full path, so "sub/deeper/c.wav" comes before "sub/z.mp3" because 'd'
    // sorts before 'z'.
    const char* expected[] = {"/.hidden.wav", "/a.wav", "/b.wav", "/sub/deeper/c.wav", "/sub/z.mp3"};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(Cell(r, ColDirectory) + "/" + Cell(r, ColFileName), QString::fromStdString(root + expected[r])) << r;
    }

    // An empty folder and a cancelled picker add nothing and leave the output folder alone.
    outputDir()->clear();
    nextPickedFolder = QString::fromStdString(root + "/empty");
    Click(cmd::kAddDirTree);
    Click(cmd::kAddDirOne);  // cancelled
    // A folder that does not exist adds nothing and, like the cancel, leaves the output field
    // empty.
    nextPickedFolder = QString::fromStdString(root + "/does-not-exist");
    Click(cmd::kAddDirOne);
    EXPECT_EQ(model()->rowCount(), 5);
    EXPECT_EQ(outputDir()->text(), "");
}

// A drop carries one file URL and one folder URL with a trailing slash. The file keeps its place
// first, and the folder's files follow, walked recursively and sorted by path.
TEST_F(FileListTest, DroppedFilesAndFoldersAreAdded) {
    namespace fs = std::filesystem;
    const std::string folder = dir->file("dropped");
    fs::create_directories(folder + "/inner");
    WriteTextFile(folder + "/y.wav", "x");
    WriteTextFile(folder + "/inner/x.wav", "x");
    const std::string single = dir->file("single.mp3");
    WriteTextFile(single, "x");

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(single)),
                  QUrl::fromLocalFile(QString::fromStdString(folder) + "/")});
    const QPoint at = list()->viewport()->rect().center();
    // The view must accept the drag enter for the drop to count; both events go straight to the
    // viewport, where the list takes drags.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list()->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());

    ASSERT_EQ(model()->rowCount(), 3);
    EXPECT_EQ(Cell(0, ColFileName), "single.mp3");
    // "inner/x.wav" sorts before "y.wav", so the nested file comes first among the folder's files.
    EXPECT_EQ(Cell(1, ColDirectory) + "/" + Cell(1, ColFileName), QString::fromStdString(folder + "/inner/x.wav"));
    EXPECT_EQ(Cell(2, ColDirectory) + "/" + Cell(2, ColFileName), QString::fromStdString(folder + "/y.wav"));

    // Text that is not a local file is refused.
    QMimeData text;
    // Plain text with no URLs, which the drag enter must refuse.
    text.setText("hello");
    QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list()->viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

// Columns 0, 2 and 3 stay at 50, 100 and 100 pixels, while columns 1 and 4 share what is left.
// When the window grows, the line edits widen and the buttons to their right move by the same
// amount.
TEST_F(FileListTest, WiderWindowGoesToTheElasticColumnsAndRightHandControls) {
    auto* group = view()->findChild<QGroupBox*>(ctl::kInputGroup);
    auto* macro = view()->findChild<QToolButton*>(ctl::kMacroButton);
    auto columnsFollowTheRule = [&] {
        int w[5];
        ColumnWidthsFor(list()->viewport()->width(), w);
        for (int c = 0; c < 5; ++c) {
            if (list()->columnWidth(c) != w[c]) return false;
        }
        return true;
    };
    // A short wait lets pending layout and resize events finish before the widths are read.
    QTest::qWait(20);
    EXPECT_TRUE(columnsFollowTheRule());
    EXPECT_EQ(list()->columnWidth(0), 50);
    EXPECT_EQ(list()->columnWidth(2), 100);
    EXPECT_EQ(list()->columnWidth(3), 100);
    // The right margins mirror the left ones.
    EXPECT_EQ(view()->width() - (list()->geometry().right() + 1), list()->x());
    EXPECT_EQ(view()->width() - (group->geometry().right() + 1), group->x());

    const int listW = list()->width(), cmdW = commandLine()->width(), outW = outputDir()->width();
    const int browseX = browse()->x(), macroX = macro->x(), col1 = list()->columnWidth(1), col4 = list()->columnWidth(4);
    // 100 extra pixels: all of them go to columns 1 and 4, and the two edits grow by the full 100.
    frame->resize(frame->width() + 100, frame->height());
    ASSERT_TRUE(WaitUntil([&] { return list()->width() == listW + 100; }, 2000));
    EXPECT_TRUE(columnsFollowTheRule());
    EXPECT_EQ(commandLine()->width(), cmdW + 100);
    EXPECT_EQ(outputDir()->width(), outW + 100);
    EXPECT_EQ(browse()->x(), browseX + 100);
    EXPECT_EQ(macro->x(), macroX + 100);
    EXPECT_EQ(list()->columnWidth(1) + list()->columnWidth(4), col1 + col4 + 100);
    // The name column gets 30 of the 100 pixels, give or take 1 for rounding, as in the 300/700
    // split of the widths test.
    EXPECT_NEAR(list()->columnWidth(1) - col1, 30, 1);
    // 1013 ends where the button begins; 1004 leaves two pixels before the macro button.
    EXPECT_EQ(outputDir()->geometry().right() + 1, browse()->x());
    EXPECT_EQ(commandLine()->geometry().right() + 3, macro->x());
}

// ApplyCellsLater updates the texts at once but holds back dataChanged until the frame ends. It
// then sends one signal that spans every cell changed in that frame. ApplyCells sends its signal
// at once, and that signal also covers whatever the frame still held.
TEST(FileListModelFrames, NotificationsOfOneFrameReachTheViewsOnceCommandsAtOnce) {
    CFileListModel model;
    std::vector<std::wstring> paths;
    for (int i = 0; i < 1000; ++i) paths.push_back(L"/music/" + std::to_wstring(i) + L".wav");
    model.AppendPaths(paths);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // A burst of probe results: the texts are current at once, the views hear of them once.
    for (int r : {500, 7, 999, 42})
        model.ApplyCellsLater({{r, ColDuration, L"00:00:01.00"}, {r, ColStatus, L"文件错误"}});
    EXPECT_EQ(model.Text(7, ColDuration), "00:00:01.00");
    EXPECT_EQ(changed.count(), 0);
    // Waits for the deferred signal; the extra 50 ms wait then shows that no second signal
    // follows.
    ASSERT_TRUE(changed.wait(1000));
    QTest::qWait(50);
    ASSERT_EQ(changed.count(), 1);
    const QModelIndex tl = changed[0][0].toModelIndex(), br = changed[0][1].toModelIndex();
    EXPECT_EQ(std::make_pair(tl.row(), br.row()), std::make_pair(7, 999));
    EXPECT_EQ(std::make_pair(tl.column(), br.column()), std::make_pair(int(ColStatus), int(ColDuration)));

    // A command's cells go out at once, together with what the frame still held.
    changed.clear();
    model.ApplyCellsLater({{3, ColStatus, L"已启动..."}});
    // The immediate command flushes the held update for row 3, so one signal spans rows 3..5.
    model.ApplyCells({{5, ColStatus, L"排队中..."}});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 3);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 5);
    // Nothing was left pending, so no later signal arrives.
    QTest::qWait(50);
    EXPECT_EQ(changed.count(), 1);

    // Rows removed before the frame ends are not announced as changed.
    changed.clear();
    model.ApplyCellsLater({{998, ColStatus, L"10%"}});
    // Rows 990..999 go while row 998 still has a pending update. Any signal sent afterwards must
    // end below the new row count of 990.
    model.RemoveRowList({990, 991, 992, 993, 994, 995, 996, 997, 998, 999});
    QTest::qWait(50);
    for (const auto& args : changed)
        EXPECT_LT(args[1].toModelIndex().row(), model.rowCount());
    // Unchanged texts announce nothing.
    changed.clear();
    // Row 7 already holds this text, so the model sees no change and sends nothing.
    model.ApplyCellsLater({{7, ColDuration, L"00:00:01.00"}});
    QTest::qWait(50);
    EXPECT_EQ(changed.count(), 0);
}

// The three fixed columns take 250 of the client width and, by these cases, 5 more pixels are held
// back. The name column gets 30% of the rest and the directory column 70%, each at least 40. Case
// 355: 100 elastic pixels give 30, raised to 40, and 70. Case 100: the remainder is negative, so
// both columns get 40.
TEST(ColumnWidths, KeepTheShareAndStayUsableWhenNarrow) {
    const struct {
        int client, name, directory;
    } cases[] = {
        {1255, 300, 700},  // 1000 elastic pixels
        {355, 40, 70},     // 100 elastic: 30 is raised to the usable minimum
        {100, 40, 40},     // below the fixed columns: never negative
    };
    for (const auto& c : cases) {
        int w[5];
        ColumnWidthsFor(c.client, w);
        EXPECT_EQ(w[0], 50);
        EXPECT_EQ(w[1], c.name) << c.client;
        EXPECT_EQ(w[2], 100);
        EXPECT_EQ(w[3], 100);
        EXPECT_EQ(w[4], c.directory) << c.client;
    }
}

// Pipe-separated name and pattern pairs, ended by "||", become Qt's "name (p1 p2)" entries joined
// by ";;". The ';' between patterns becomes a space, and "*.*" becomes "*", so files without an
// extension match. An empty filter stays empty.
TEST(FileDialogFilter, FrameworkFilterBecomesQtFilter) {
    EXPECT_EQ(QtFilterFromFrameworkFilter(QString::fromUtf8(kAddFilesFilter)),
              "Audio(*.m4a;*.mp3;*.wav) (*.m4a *.mp3 *.wav);;Video(*.avi;*.mp4;*.wmv) (*.avi *.mp4 *.wmv);;"
              "All Files(*.*) (*)");
    EXPECT_EQ(QtFilterFromFrameworkFilter("Text|*.txt||"), "Text (*.txt)");
    EXPECT_EQ(QtFilterFromFrameworkFilter(""), "");
}

// The Qt-drawn dialog is used so that its inner combo box and list view can be found by their
// object names. The cases show that patterns match case-insensitively ("B.WAV") and that hidden
// files are listed.
TEST(AddFilesDialog, FilterNamesReadAsDesignedAndTheirPatternsApply) {
    TempDir files;
    for (const char* name : {"a.mp3", "B.WAV", ".hidden.m4a", "c.avi", "d.txt", "noext"}) WriteTextFile(files.file(name), "x");
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    SetUpAddFilesDialog(dialog);
    dialog.setDirectory(QString::fromStdString(files.path()));
    // open() shows the dialog without blocking, so the test can go on driving it.
    dialog.open();
    auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
    auto* listed = dialog.findChild<QListView*>("listView");
    ASSERT_NE(types, nullptr);
    ASSERT_NE(listed, nullptr);

    const struct {
        const char* name;
        QStringList shown;
    } cases[] = {
        {"Audio(*.m4a;*.mp3;*.wav)", {".hidden.m4a", "B.WAV", "a.mp3"}},
        {"Video(*.avi;*.mp4;*.wmv)", {"c.avi"}},
        {"All Files(*.*)", {".hidden.m4a", "B.WAV", "a.mp3", "c.avi", "d.txt", "noext"}},
    };
    ASSERT_EQ(types->count(), 3);
    EXPECT_EQ(types->currentIndex(), 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(types->itemText(i), cases[i].name);
        types->setCurrentIndex(i);
        // setCurrentIndex does not emit activated, and the dialog applies the chosen filter on
        // activated.
        emit types->activated(i);  // as a user's choice does
        auto shownNames = [&] {
            QStringList names;
            QAbstractItemModel* m = listed->model();
            for (int r = 0; r < m->rowCount(listed->rootIndex()); ++r) names << m->index(r, 0, listed->rootIndex()).data().toString();
            // The default sort is case-sensitive, so ".hidden.m4a", "B.WAV" and "a.mp3" come in
            // that order, matching the cases.
            names.sort();
            return names;
        };
        // The dialog fills its file model asynchronously, so the names are polled until they
        // match.
        EXPECT_TRUE(WaitUntil([&] { return shownNames() == cases[i].shown; }, 3000)) << shownNames().join(' ').toStdString();
    }
    dialog.reject();
}

}  // namespace
}  // namespace brimsel::test
