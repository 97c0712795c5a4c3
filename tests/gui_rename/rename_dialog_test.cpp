// The rename dialog driven through its own buttons, on real files in a temporary folder.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "rename/dlg_rename_file.h"
#include "rename/dlg_rename_list.h"
#include "rename/rename_journal.h"
#include "rename/rename_recovery.h"
#include "support/test_support.h"

namespace brimsel {
namespace {

using test::ReadTextFile;
using test::TempDir;
using test::WriteTextFile;

using Col = CRenameFileList::Column;

// Fixture for the dialog tests. Each test gets its own state folder, its own folder of files and a
// shown dialog whose file picker is replaced by a lambda. The helpers drive the dialog only
// through its widgets (mouse clicks, key presses, input method commits). Results are read back
// from the list model and from the real folder on disk.
class RenameDialogTest : public testing::Test {
protected:
    // The variable must be set before the dialog is built: a new dialog looks in the state folder
    // for a remembered batch, and UndoWorksAfterTheDialogWasClosedAndOpenedAgain relies on that.
    // Setting it here replaces the folder main set for the whole run.
    void SetUp() override {
        // Journals and the undo record of each test stay in a folder of its own.
        setenv("XDG_STATE_HOME", stateHome.path().c_str(), 1);
        dialog = NewDialog();
        dialog->show();
    }

    // The picker lambda returns a copy of nextPicked at the moment the dialog calls it, and counts
    // each call. Filling nextPicked before a click therefore decides what the user "chose"; an
    // empty list acts as a cancelled picker.
    std::unique_ptr<CDlgRenameFile> NewDialog() {
        // The lambda captures this, so a dialog made here must not outlive the fixture; the dialog
        // member is destroyed before the other fields it reads.
        return std::make_unique<CDlgRenameFile>(nullptr, [this](QWidget*) {
            ++pickerCalls;
            return nextPicked;
        });
    }

    // The next message box is answered with the button of that text, as a user would click
    // it; its text is kept in boxTexts.
    void AnswerNextBox(const QString& button) {
        // The timer is parented to the dialog, so it is deleted with the dialog even if no box
        // ever shows up.
        auto* timer = new QTimer(dialog.get());
        // The answer is polled for because the box is modal: the click that raises it does not
        // return until the box closes. Only a timer firing inside that nested event loop can
        // answer it.
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [this, timer, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Until a message box is the active modal widget, the timer keeps firing and trying
            // again.
            if (!box) return;
            // Stopping first makes each call answer exactly one box; deleteLater is used because
            // the timer's own slot is still running.
            timer->stop();
            timer->deleteLater();
            boxTexts << box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
        });
        timer->start();
    }
    // Execute, confirming the fresh preview that comes first when nothing current was previewed.
    void ExecuteConfirming() {
        // The count taken before the click lets the assertion check that exactly one box was shown
        // and answered.
        const qsizetype asked = boxTexts.size();
        AnswerNextBox(QStringLiteral("执行重命名"));
        // The assertion right after this click depends on the box having been shown and answered
        // before the click returns.
        Click(renamectl::kExecute);
        ASSERT_EQ(boxTexts.size(), asked + 1) << "execute asks before renaming what was not previewed";
    }

    // Files whose content is their own name, so that every move can be traced.
    void Make(const std::vector<std::string>& names) {
        // Since each file holds its own starting name, Content on a renamed file shows which
        // original moved there. For example, after a swap, 1.txt holds "2.txt".
        for (const std::string& name : names) WriteTextFile(dir.file(name), name);
    }
    // Adds the files through the tool bar, the picker answering with their full paths.
    void Add(const std::vector<std::string>& names) {
        // Full paths are used, so the directory column can be checked against dir.path().
        nextPicked.clear();
        for (const std::string& name : names) nextPicked << QString::fromStdString(dir.file(name));
        ClickTool(renamectl::kAddFiles);
    }
    void ClickTool(int command) {
        // The button is looked up through the action that the tool bar made it for, so the click
        // takes the same path as a user's click.
        auto* bar = dialog->findChild<QToolBar*>(renamectl::kToolBar);
        QWidget* button = bar->widgetForAction(dialog->ToolAction(command));
        // An ASSERT inside a helper ends only the helper, not the test that called it.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // findChild searches by object name and returns null when no child has that name.
    QPushButton* Button(const char* id) const { return dialog->findChild<QPushButton*>(id); }
    QLineEdit* Edit(const char* id) const { return dialog->findChild<QLineEdit*>(id); }
    void Click(const char* id) { QTest::mouseClick(Button(id), Qt::LeftButton); }
    // Select all plus Delete empties the field first, so the typed text replaces the old rule
    // instead of adding to it.
    void Type(const char* id, const QString& text) {
        QLineEdit* edit = Edit(id);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        // Latin-1 characters are typed; others arrive as an input method commits them.
        for (const QChar ch : text) {
            // Characters below 0x80 become key clicks. Any other character, such as the Chinese
            // text in the default rules, is delivered as an input method commit, because keyClick
            // takes only a char.
            if (ch.unicode() < 0x80) {
                QTest::keyClick(edit, ch.toLatin1());
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(QString(ch));
                QApplication::sendEvent(edit, &commit);
            }
        }
        // The field must hold exactly the requested text afterwards; otherwise the test stops
        // here, before any rule is used.
        ASSERT_EQ(edit->text(), text);
    }
    void SetRules(const QString& oldRule, const QString& newRule) {
        Type(renamectl::kOldRule, oldRule);
        Type(renamectl::kNewRule, newRule);
    }
    // Each cell is Ctrl-clicked so that the selection grows row by row. For example, {1, 3} leaves
    // the second and fourth rows selected and nothing else.
    void SelectRows(const std::vector<int>& rows) {
        QTableView* list = dialog->FileList();
        list->clearSelection();
        for (int row : rows) {
            // The click lands on the centre of the row's file-name cell, taken from the view's own
            // geometry.
            const QRect cell = list->visualRect(list->model()->index(row, Col::kColFileName));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
        }
    }

    // Rows and cells are read from the model, not the view; Text returns the shown text, including
    // the escaped control characters checked in the last dialog test.
    int Rows() const { return dialog->Files()->Count(); }
    QString Cell(int row, int column) const { return dialog->Files()->Text(row, column); }
    QStringList Column(int column) const {
        QStringList texts;
        for (int row = 0; row < Rows(); ++row) texts << Cell(row, column);
        return texts;
    }
    // The real folder contents, by file name only. As a set, it compares equal whatever order the
    // entries come in. It is the tests' proof of what did or did not move on disk.
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::string Content(const std::string& name) const { return ReadTextFile(dir.file(name)); }

    // stateHome and dir are declared before dialog, so they are destroyed after it. The dialog
    // never outlives the folders it may still use.
    TempDir stateHome;
    TempDir dir;
    std::unique_ptr<CDlgRenameFile> dialog;
    QStringList nextPicked;
    QStringList boxTexts;
    // Counts every call of the picker, cancelled ones included.
    int pickerCalls = 0;
};

TEST_F(RenameDialogTest, OpensWithItsDesignedControlsAndTexts) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("文件重命名"));
    // Equal minimum and maximum sizes are how a fixed-size dialog shows up.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "the dialog is not resizable";
    EXPECT_EQ(dialog->size(), dialog->minimumSize());

    QStringList headings;
    for (int c = 0; c < CRenameFileList::kColumnCount; ++c)
        headings << dialog->Files()->headerData(c, Qt::Horizontal).toString();
    // The headings are read through the model's headerData, in column order from 0 to kColumnCount
    // - 1.
    EXPECT_EQ(headings, (QStringList{"序号", "文件名", "新文件名", "重命名状态", "所在目录"}));
    EXPECT_EQ(dialog->FileList()->columnWidth(Col::kColDirectory), 300);
    EXPECT_EQ(dialog->FileList()->selectionMode(), QAbstractItemView::ExtendedSelection);

    EXPECT_EQ(Edit(renamectl::kOldRule)->text(), QStringLiteral("<1:N{1,2}>xy<2:N{1,2}>.<3:D><4:^N{0,1}><5:X{0,}>"));
    EXPECT_EQ(Edit(renamectl::kNewRule)->text(), QStringLiteral("<1:0{2}>_2022<2:M{2}><3:D{2}>_高级中学<Q:0{3}>_<4:><5:>"));
    EXPECT_TRUE(dialog->findChild<QPlainTextEdit*>(renamectl::kHelpText)->isReadOnly());

    EXPECT_EQ(Button(renamectl::kPreview)->text(), QStringLiteral("预览新文件名(&R)"));
    // The preview button is the default button. This is why Return in a rule field previews, as
    // EnterInARuleFieldPreviewsAndEscapeCloses checks.
    EXPECT_TRUE(Button(renamectl::kPreview)->isDefault());
    EXPECT_EQ(Button(renamectl::kExecute)->text(), QStringLiteral("执行文件重命名(&R)"));
    EXPECT_EQ(Button(renamectl::kClose)->text(), QStringLiteral("关闭"));
    EXPECT_EQ(Button(renamectl::kUndo)->text(), QStringLiteral("撤销重命名"));
    EXPECT_FALSE(Button(renamectl::kUndo)->isEnabled()) << "nothing to undo yet";

    const std::pair<int, const char*> tools[] = {
        {renamectl::kAddFiles, "添加文件..."}, {renamectl::kRemoveFiles, "移除文件..."}, {renamectl::kClearFiles, "清空文件"}};
    for (const auto& [command, text] : tools) {
        QAction* action = dialog->ToolAction(command);
        ASSERT_NE(action, nullptr) << command;
        EXPECT_EQ(action->toolTip(), QString::fromUtf8(text));
        EXPECT_EQ(action->iconText(), QString::fromUtf8(text));
    }

    // Every control lies inside the dialog, and none covers another.
    const QRect inside = dialog->rect();
    // Every tool bar, named control and label goes into one list, labelled for the failure
    // messages.
    std::vector<std::pair<QString, QRect>> boxes;
    boxes.emplace_back("toolbar", dialog->findChild<QToolBar*>(renamectl::kToolBar)->geometry());
    for (const char* id : {renamectl::kFileList, renamectl::kOldRule, renamectl::kNewRule, renamectl::kHelpText,
                           renamectl::kPreview, renamectl::kExecute, renamectl::kUndo, renamectl::kClose})
        boxes.emplace_back(id, dialog->findChild<QWidget*>(id)->geometry());
    for (QLabel* label : dialog->findChildren<QLabel*>()) boxes.emplace_back(label->text(), label->geometry());
    // Each pair is compared once, since j starts after i. Any overlap reports both labels.
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_TRUE(inside.contains(boxes[i].second)) << boxes[i].first.toStdString();
        for (size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(boxes[i].second.intersects(boxes[j].second))
                << boxes[i].first.toStdString() << " and " << boxes[j].first.toStdString();
    }
}

TEST_F(RenameDialogTest, HelpTextHasFortyTwoLinesAndItsExampleWorksAsShown) {
    const QStringList lines =
        dialog->findChild<QPlainTextEdit*>(renamectl::kHelpText)->toPlainText().split(QLatin1Char('\n'));
    // Splitting a text that ends in a line break yields one empty piece after the last line. So 42
    // lines give 43 pieces, the last of them empty.
    ASSERT_EQ(lines.size(), 43) << "42 lines, each ended by a line break";
    EXPECT_EQ(lines.last(), QString());
    EXPECT_EQ(lines[0], QStringLiteral("\t使用帮助"));
    EXPECT_EQ(lines[7], QStringLiteral("  Q\t顺序号，指每行前面的序号。后面的限定符如果是定长，则表示长度不足前面补0。"));
    EXPECT_EQ(lines[16], QStringLiteral("文件名匹配规则：（注意：文件名中不可能含有<>/\\|:\"*?这9个字符）"));
    // These are one-based line numbers, hence the index empty - 1.
    for (int empty : {9, 10, 15, 16, 21, 22, 23, 29, 32, 37}) EXPECT_TRUE(lines[empty - 1].isEmpty()) << empty;

    // The four example files, renamed with the example rules exactly as the help text shows them.
    std::vector<std::string> names;
    // Pieces 24 to 27 are the example file names. They are trimmed because the help text indents
    // them.
    for (int i = 24; i <= 27; ++i) names.push_back(lines[i].trimmed().toStdString());
    Make(names);
    Add(names);
    // Pieces 30 and 33 are the example rules, and pieces 38 to 41 the new names the help text
    // promises.
    SetRules(lines[30], lines[33]);
    Click(renamectl::kPreview);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(Cell(row, Col::kColNewName), lines[38 + row].trimmed()) << row;
        EXPECT_EQ(Cell(row, Col::kColStatus), QStringLiteral("就绪")) << row;
    }
    EXPECT_EQ(Listing(), std::set<std::string>(names.begin(), names.end())) << "a preview renames nothing";
}

// Checks added files: the number, name, new-name, status and directory columns, a cancelled
// picker, and a file added twice.
TEST_F(RenameDialogTest, AddedFilesBecomeNumberedRowsAndCancelChangesNothing) {
    Make({"a.mp3", "b.mp3"});
    Add({"a.mp3", "b.mp3"});
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Column(Col::kColNumber), (QStringList{"1", "2"}));
    EXPECT_EQ(Column(Col::kColFileName), (QStringList{"a.mp3", "b.mp3"}));
    EXPECT_EQ(Column(Col::kColNewName), (QStringList{"", ""}));
    EXPECT_EQ(Column(Col::kColStatus), (QStringList{"", ""}));
    const QString folder = QString::fromStdString(dir.path());
    EXPECT_EQ(Column(Col::kColDirectory), (QStringList{folder, folder}));

    nextPicked.clear();  // the user cancels
    ClickTool(renamectl::kAddFiles);
    // Two clicks, two picker calls. The second call returned an empty list and added no row.
    EXPECT_EQ(pickerCalls, 2);
    EXPECT_EQ(Rows(), 2);

    Add({"a.mp3"});  // the same file again is a row of its own
    EXPECT_EQ(Column(Col::kColFileName), (QStringList{"a.mp3", "b.mp3", "a.mp3"}));
    EXPECT_EQ(Cell(2, Col::kColNumber), QStringLiteral("3"));
}

TEST_F(RenameDialogTest, RemovingSelectedRowsRenumbersTheRestAndClearStartsAgainAtOne) {
    Make({"a", "b", "c", "d", "e"});
    Add({"a", "b", "c", "d", "e"});

    // The selection is cleared first, so the remove tool has nothing to act on.
    dialog->FileList()->clearSelection();
    ClickTool(renamectl::kRemoveFiles);
    EXPECT_EQ(Rows(), 5) << "removing with nothing selected changes nothing";

    // Rows 1 and 3 hold b and d. After removing them, a, c and e are renumbered 1, 2 and 3.
    SelectRows({1, 3});
    ClickTool(renamectl::kRemoveFiles);
    EXPECT_EQ(Column(Col::kColNumber), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(Column(Col::kColFileName), (QStringList{"a", "c", "e"}));

    ClickTool(renamectl::kClearFiles);
    EXPECT_EQ(Rows(), 0);
    Add({"d"});
    EXPECT_EQ(Column(Col::kColNumber), (QStringList{"1"}));
    // Removing and clearing change only the list. All five files are still on disk.
    EXPECT_EQ(Listing(), (std::set<std::string>{"a", "b", "c", "d", "e"})) << "rows only, never files";
}

// A rule of one or more letters, then an optional digit, then ".txt". 9.txt has no leading letter,
// so it gets no new name.
TEST_F(RenameDialogTest, PreviewShowsEachNewNameAndWhyARowCannotBeRenamed) {
    Make({"a.txt", "b.txt", "b.dat", "c1.txt", "c2.txt", "9.txt"});
    Add({"a.txt", "b.txt", "c1.txt", "c2.txt", "9.txt"});
    SetRules("<1:C{1,}><2:N{0,1}>.txt", "<1:><Q>.dat");
    Click(renamectl::kPreview);
    // <Q> is the row's sequence number, so c1.txt in row 3 becomes c3.dat and c2.txt in row 4
    // becomes c4.dat.
    EXPECT_EQ(Column(Col::kColNewName), (QStringList{"a1.dat", "b2.dat", "c3.dat", "c4.dat", ""}));

    // Without <Q>, c1.txt and c2.txt both map to c.dat, and b.txt maps onto b.dat, which exists
    // but was never added.
    SetRules("<1:C{1,}><2:N{0,1}>.txt", "<1:>.dat");
    Click(renamectl::kPreview);
    EXPECT_EQ(Column(Col::kColNewName), (QStringList{"a.dat", "b.dat", "c.dat", "c.dat", ""}));
    // Each clashing row names the one-based row it clashes with: row 3 names row 4, and row 4
    // names row 3.
    EXPECT_EQ(Column(Col::kColStatus), (QStringList{"就绪", "目标文件已存在", "与第4行的新文件名冲突",
                                                    "与第3行的新文件名冲突", "文件名与规则不匹配"}));
    EXPECT_EQ(Listing(), (std::set<std::string>{"a.txt", "b.txt", "b.dat", "c1.txt", "c2.txt", "9.txt"}));
}

TEST_F(RenameDialogTest, InvalidRulesShowTheParsersMessageOnEveryRow) {
    Make({"a1.txt", "b2.txt"});
    Add({"a1.txt", "b2.txt"});
    // Each case pairs an old rule and a new rule with the status every row is expected to show.
    const struct {
        const char* oldRule;
        const char* newRule;
        const char* status;
    } cases[] = {
        {"<1:C{1}", "<1:>.txt", "旧文件名匹配规则格式错误"},    // old rule: "<" never closed
        {"<1:C{1>", "<1:>.txt", "匹配规则格式错误"},            // old rule: quantifier without "}"
        {"<1:C{1}>", "<1:>.<2:", "旧文件名匹配规则格式错误"},   // new rule: "<" never closed
        {"<1:C{1}>", "<1:0{2>.txt", "匹配规则格式错误"},        // new rule: quantifier without "}"
        {"<1:C{1}>", "<1:>.<9:>", "9 not found"},               // a piece the old rule has no place for
        {"<1:C{1}>", "<:Q0{3}>", " not found"},                 // the empty number is not the sequence number
        {"<1:N{1}>", "<1:>.txt", "文件名与规则不匹配"},
        {"<1:C{1}>", "", "新文件名为空"},
    };
    // Each case is previewed, then executed. The status must be the same on both rows and
    // unchanged by the execute.
    for (const auto& c : cases) {
        SetRules(QString::fromUtf8(c.oldRule), QString::fromUtf8(c.newRule));
        Click(renamectl::kPreview);
        EXPECT_EQ(Column(Col::kColStatus), QStringList(2, QString::fromUtf8(c.status))) << c.oldRule << " " << c.newRule;
        // The preview just made is current, so no confirmation box is set up for this click.
        Click(renamectl::kExecute);
        EXPECT_EQ(Column(Col::kColStatus), QStringList(2, QString::fromUtf8(c.status))) << c.oldRule << " " << c.newRule;
    }
    EXPECT_EQ(Listing(), (std::set<std::string>{"a1.txt", "b2.txt"}));
    // No case renamed anything, so no batch exists to undo.
    EXPECT_FALSE(Button(renamectl::kUndo)->isEnabled());
}

TEST_F(RenameDialogTest, ExecuteRenamesOnDiskAndRowsFollowSoASecondRunWorksOnTheNewNames) {
    Make({"a.txt", "b.txt"});
    Add({"a.txt", "b.txt"});
    // <Q:0{2}> pads the sequence number to two digits: row 1 gives 01_a.txt and row 2 gives
    // 02_b.txt.
    SetRules("<1:C{1}>.txt", "<Q:0{2}>_<1:>.txt");
    ExecuteConfirming();
    EXPECT_EQ(Listing(), (std::set<std::string>{"01_a.txt", "02_b.txt"}));
    EXPECT_EQ(Content("01_a.txt"), "a.txt");
    EXPECT_EQ(Column(Col::kColFileName), (QStringList{"01_a.txt", "02_b.txt"}));
    EXPECT_EQ(Column(Col::kColStatus), (QStringList{"重命名成功", "重命名成功"}));
    EXPECT_EQ(Cell(0, Col::kColDirectory), QString::fromStdString(dir.path()));
    // The row follows the file: its stored path is now the new file on disk.
    EXPECT_EQ(dialog->Files()->Row(1).path, dir.file("02_b.txt"));
    EXPECT_TRUE(Button(renamectl::kUndo)->isEnabled());

    // The second run matches the new names. In "01_a.txt", <1:N{2}> takes 01 and <2:C{1}> takes a,
    // giving a-01.txt.
    SetRules("<1:N{2}>_<2:C{1}>.txt", "<2:>-<1:>.txt");
    ExecuteConfirming();
    EXPECT_EQ(Listing(), (std::set<std::string>{"a-01.txt", "b-02.txt"}));
    EXPECT_EQ(Content("b-02.txt"), "b.txt");
    EXPECT_EQ(Column(Col::kColFileName), (QStringList{"a-01.txt", "b-02.txt"}));

    // No box is answered here, and a box would block the test. So with no row matching, execute
    // must neither rename nor ask.
    Click(renamectl::kExecute);  // nothing left to change
    EXPECT_EQ(Column(Col::kColStatus), (QStringList{"文件名与规则不匹配", "文件名与规则不匹配"}));
    EXPECT_EQ(Listing(), (std::set<std::string>{"a-01.txt", "b-02.txt"}));
}

TEST_F(RenameDialogTest, SwapOfTwoNamesSucceeds) {
    Make({"1.txt", "2.txt"});
    // The files are added in reverse order, so row 1 is 2.txt and row 2 is 1.txt.
    Add({"2.txt", "1.txt"});
    SetRules("<1:N{1}>.txt", "<Q>.txt");  // row 1 (2.txt) becomes 1.txt, row 2 (1.txt) becomes 2.txt
    Click(renamectl::kPreview);
    // Each target name belongs to another row that moves away in the same batch, so neither row
    // counts as a clash.
    EXPECT_EQ(Column(Col::kColStatus), (QStringList{"就绪", "就绪"})) << "each target moves away itself";
    Click(renamectl::kExecute);
    EXPECT_EQ(Listing(), (std::set<std::string>{"1.txt", "2.txt"}));
    // The contents prove the two files really changed places.
    EXPECT_EQ(Content("1.txt"), "2.txt");
    EXPECT_EQ(Content("2.txt"), "1.txt");
    EXPECT_EQ(Column(Col::kColFileName), (QStringList{"1.txt", "2.txt"}));
    EXPECT_EQ(Column(Col::kColStatus), (QStringList{"重命名成功", "重命名成功"}));
}

TEST_F(RenameDialogTest, UndoRestoresTheLastExecutionAndItsRows) {
    Make({"a.txt", "b.txt", "keep.dat"});
    Add({"a.txt", "b.txt", "keep.dat"});
    // keep.dat does not fit "one letter then .txt", so it is left alone and shown as not matching.
    SetRules("<1:C{1}>.txt", "<1:>_<Q>.txt");
    ExecuteConfirming();
    ASSERT_EQ(Listing(), (std::set<std::string>{"a_1.txt", "b_2.txt", "keep.dat"}));

    Click(renamectl::kUndo);
    EXPECT_EQ(Listing(), (std::set<std::string>{"a.txt", "b.txt", "keep.dat"}));
    EXPECT_EQ(Content("a.txt"), "a.txt");
    EXPECT_EQ(Column(Col::kColFileName), (QStringList{"a.txt", "b.txt", "keep.dat"}));
    EXPECT_EQ(Column(Col::kColStatus), (QStringList{"已撤销重命名", "已撤销重命名", "文件名与规则不匹配"}));
    // Undo is offered once. After the batch is undone, the button is disabled.
    EXPECT_FALSE(Button(renamectl::kUndo)->isEnabled());

    // The files are what counts: undo still restores them after their rows are gone.
    ExecuteConfirming();
    // With the rows cleared, undo has to find the files through its own record of the batch, not
    // through the list.
    ClickTool(renamectl::kClearFiles);
    ASSERT_TRUE(Button(renamectl::kUndo)->isEnabled());
    Click(renamectl::kUndo);
    EXPECT_EQ(Listing(), (std::set<std::string>{"a.txt", "b.txt", "keep.dat"}));
}

TEST_F(RenameDialogTest, UndoNeverReplacesAFileThatTookTheOldNameMeanwhile) {
    Make({"a.txt", "b.txt"});
    Add({"a.txt", "b.txt"});
    SetRules("<1:C{1}>.txt", "<1:>_new.txt");
    ExecuteConfirming();
    // A new a.txt appears between the rename and the undo.
    WriteTextFile(dir.file("a.txt"), "someone else's");

    Click(renamectl::kUndo);
    EXPECT_EQ(Content("a.txt"), "someone else's");
    EXPECT_EQ(Content("a_new.txt"), "a.txt");
    EXPECT_EQ(Content("b.txt"), "b.txt");
    // The blocked row keeps its new name and reports the target as existing. b.txt is restored all
    // the same.
    EXPECT_EQ(Cell(0, Col::kColStatus), QStringLiteral("目标文件已存在"));
    EXPECT_EQ(Cell(0, Col::kColFileName), QStringLiteral("a_new.txt"));
    EXPECT_TRUE(Button(renamectl::kUndo)->isEnabled()) << "the step that failed can be tried again";

    // Once the old name is free, a second undo completes the failed step and then disables the
    // button.
    std::filesystem::remove(dir.file("a.txt"));
    Click(renamectl::kUndo);
    EXPECT_EQ(Listing(), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_FALSE(Button(renamectl::kUndo)->isEnabled());
}

TEST_F(RenameDialogTest, FileVanishedAfterPreviewIsReportedAndTheOthersRenamed) {
    Make({"a.txt", "b.txt"});
    Add({"a.txt", "b.txt"});
    SetRules("<1:C{1}>.txt", "<1:>1.txt");
    // The preview is made while both files exist, so both rows show as ready.
    Click(renamectl::kPreview);
    ASSERT_EQ(Column(Col::kColStatus), (QStringList{"就绪", "就绪"}));
    // a.txt disappears after the preview, so the execute finds it missing.
    std::filesystem::remove(dir.file("a.txt"));

    // The preview is current, so execute asks nothing. Row 0 is reported missing and row 1 is
    // still renamed.
    Click(renamectl::kExecute);
    EXPECT_EQ(Column(Col::kColStatus), (QStringList{"文件不存在", "重命名成功"}));
    EXPECT_EQ(Column(Col::kColFileName), (QStringList{"a.txt", "b1.txt"}));
    EXPECT_EQ(Listing(), (std::set<std::string>{"b1.txt"}));
}

TEST_F(RenameDialogTest, EnterInARuleFieldPreviewsAndEscapeCloses) {
    Make({"a.txt"});
    Add({"a.txt"});
    SetRules("<1:C{1}>.txt", "<1:>-x.txt");
    // Return in the old-rule field triggers the default button, which is the preview.
    QTest::keyClick(Edit(renamectl::kOldRule), Qt::Key_Return);
    EXPECT_EQ(Cell(0, Col::kColNewName), QStringLiteral("a-x.txt"));
    EXPECT_EQ(Cell(0, Col::kColStatus), QStringLiteral("就绪"));

    Type(renamectl::kNewRule, "<1:>-y.txt");
    // Key_Enter is tested separately from Return and does the same.
    QTest::keyClick(Edit(renamectl::kNewRule), Qt::Key_Enter);
    EXPECT_EQ(Cell(0, Col::kColNewName), QStringLiteral("a-y.txt"));
    EXPECT_EQ(Listing(), (std::set<std::string>{"a.txt"})) << "Enter previews, it never renames";

    // Escape pressed on the list rejects the dialog: the dialog hides and its result is Rejected.
    QTest::keyClick(dialog->FileList(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(RenameDialogTest, ExecuteAfterAChangeShowsTheNewNamesAndAsksFirst) {
    Make({"a.txt", "b.txt"});
    Add({"a.txt", "b.txt"});
    SetRules("<1:C{1}>.txt", "<1:>-old.txt");
    Click(renamectl::kPreview);
    // The new rule is changed after the preview, so the names shown are no longer current.
    SetRules("<1:C{1}>.txt", "<1:>-edited.txt");  // changed after the preview, not previewed

    // The confirmation is cancelled.
    AnswerNextBox(QStringLiteral("取消"));
    Click(renamectl::kExecute);
    ASSERT_EQ(boxTexts.size(), 1);
    EXPECT_TRUE(boxTexts[0].contains(QStringLiteral("2 个文件将被重命名"))) << boxTexts[0].toStdString();
    // The new names are previewed before the question, even though it is cancelled afterwards.
    EXPECT_EQ(Column(Col::kColNewName), (QStringList{"a-edited.txt", "b-edited.txt"})) << "the names it asks about";
    EXPECT_EQ(Listing(), (std::set<std::string>{"a.txt", "b.txt"})) << "cancelled: nothing renamed";

    // Now the preview is current: execute carries it out without asking again.
    Click(renamectl::kExecute);
    // No new box was counted: the preview left by the cancelled run is now current.
    EXPECT_EQ(boxTexts.size(), 1);
    EXPECT_EQ(Listing(), (std::set<std::string>{"a-edited.txt", "b-edited.txt"}));

    // Removing a row renumbers the rest, so their sequence numbers change: ask again.
    Make({"c.txt", "d.txt"});
    // The list now holds a-edited.txt, b-edited.txt, c.txt and d.txt. Only c.txt and d.txt fit the
    // rule, giving c3.txt and d4.txt.
    Add({"c.txt", "d.txt"});
    SetRules("<1:C{1}>.txt", "<1:><Q>.txt");
    Click(renamectl::kPreview);
    EXPECT_EQ(Cell(3, Col::kColNewName), QStringLiteral("d4.txt"));
    // Removing row 0 moves c to row 2 and d to row 3. The preview is stale, and the actual result
    // becomes c2.txt and d3.txt.
    SelectRows({0});
    ClickTool(renamectl::kRemoveFiles);
    ExecuteConfirming();
    EXPECT_EQ(Listing(), (std::set<std::string>{"a-edited.txt", "b-edited.txt", "c2.txt", "d3.txt"}));
}

TEST_F(RenameDialogTest, UndoWorksAfterTheDialogWasClosedAndOpenedAgain) {
    Make({"a.txt", "b.txt"});
    Add({"a.txt", "b.txt"});
    SetRules("<1:C{1}>.txt", "<1:>_new.txt");
    ExecuteConfirming();
    ASSERT_EQ(Listing(), (std::set<std::string>{"a_new.txt", "b_new.txt"}));
    // The dialog is destroyed. Only the record kept under the state folder survives.
    dialog.reset();

    dialog = NewDialog();
    dialog->show();
    ASSERT_TRUE(Button(renamectl::kUndo)->isEnabled()) << "the last batch is remembered on disk";
    // A new b.txt blocks the undo of b_new.txt.
    WriteTextFile(dir.file("b.txt"), "saved meanwhile");
    Click(renamectl::kUndo);
    EXPECT_EQ(Listing(), (std::set<std::string>{"a.txt", "b.txt", "b_new.txt"}));
    EXPECT_EQ(Content("a.txt"), "a.txt");
    EXPECT_EQ(Content("b.txt"), "saved meanwhile");
    // The files of that batch join the empty list with the outcome.
    EXPECT_EQ(Column(Col::kColFileName), (QStringList{"a.txt", "b_new.txt"}));
    // a.txt is restored. b_new.txt keeps its name and reports that the target exists.
    EXPECT_EQ(Column(Col::kColStatus), (QStringList{"已撤销重命名", "目标文件已存在"}));

    // The step that failed is tried again on its row, once its old name is free.
    ASSERT_TRUE(Button(renamectl::kUndo)->isEnabled());
    // With b.txt removed, the step that failed is tried again on its row.
    std::filesystem::remove(dir.file("b.txt"));
    Click(renamectl::kUndo);
    EXPECT_EQ(Listing(), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(Content("b.txt"), "b.txt");
    EXPECT_EQ(Column(Col::kColFileName), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(Column(Col::kColStatus), (QStringList{"已撤销重命名", "已撤销重命名"}));
    EXPECT_FALSE(Button(renamectl::kUndo)->isEnabled());

    // The assignment destroys the previous dialog. This new one is never shown; only its button
    // state is read.
    dialog = NewDialog();
    EXPECT_FALSE(Button(renamectl::kUndo)->isEnabled()) << "an undone batch is not offered again";
}

TEST_F(RenameDialogTest, OpeningOffersToRestoreABatchThatWasKilled) {
    Make({"a.txt", "b.txt", "c.txt"});
    std::vector<RenameItem> items;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        items.push_back({dir.file(name), 0, L"", L"x" + std::wstring(1, wchar_t(name[0])) + L".txt"});
    // The batch runs in a child process so that it can be killed in the middle, leaving an
    // unfinished batch on disk.
    const pid_t child = fork();
    if (child == 0) {
        RenameHooks hooks;
        hooks.afterRename = [](size_t moves) {
            // The test's own comment reads move 4 as the point where every file has been set aside
            // and one has been renamed.
            if (moves == 4) raise(SIGKILL);  // every file parked, one renamed
        };
        RenameOptions options;
        options.hooks = &hooks;
        ExecuteRenames(items, options);
        // _exit ends the child without running exit handlers or static destructors, so the test
        // framework and Qt objects it copied from the parent are not torn down twice.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The child must have died from the signal; if the batch ran to completion, this test does not
    // apply.
    ASSERT_TRUE(WIFSIGNALED(status));

    // "Later" leaves everything as it is, and the next opening asks again.
    dialog = NewDialog();
    // The answer is set up before show, because the question about the killed batch appears when
    // the dialog opens.
    AnswerNextBox(QStringLiteral("稍后处理"));
    dialog->show();
    // qWaitFor keeps running the event loop until the box has been answered or the wait times out.
    ASSERT_TRUE(QTest::qWaitFor([this] { return boxTexts.size() == 1; }));
    // The question names the process id of the killed child.
    EXPECT_TRUE(boxTexts[0].contains(QString::number(child))) << boxTexts[0].toStdString();
    EXPECT_EQ(Rows(), 0);
    // Answering "later" restores nothing and leaves the batch unfinished, so the next opening asks
    // again.
    EXPECT_EQ(FindUnfinishedRenameBatches().size(), 1u);

    dialog = NewDialog();
    AnswerNextBox(QStringLiteral("恢复原文件名"));
    dialog->show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Rows() == 3; }));
    EXPECT_EQ(Listing(), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(Content(name), name);
    EXPECT_EQ(Column(Col::kColFileName), (QStringList{"a.txt", "b.txt", "c.txt"}));
    // The new-name column holds the names the killed batch was moving the files to.
    EXPECT_EQ(Column(Col::kColNewName), (QStringList{"xa.txt", "xb.txt", "xc.txt"}));
    EXPECT_EQ(Column(Col::kColStatus), QStringList(3, QStringLiteral("已恢复原文件名")));
    // After the restore, no unfinished batch remains.
    EXPECT_TRUE(FindUnfinishedRenameBatches().empty());
}

TEST_F(RenameDialogTest, ControlCharactersAreShownEscapedAndRefusedInNewNames) {
    // The file name contains a real line break.
    Make({"two\nlines.txt"});
    Add({"two\nlines.txt"});
    // The cell shows the line break as a backslash followed by n.
    EXPECT_EQ(Cell(0, Col::kColFileName), QStringLiteral("two\\nlines.txt"));
    // <1:X{0,}> matches the whole name, so the new name carries the line break too.
    SetRules("<1:X{0,}>", "new-<1:>");
    Click(renamectl::kPreview);
    EXPECT_EQ(Cell(0, Col::kColNewName), QStringLiteral("new-two\\nlines.txt"));
    EXPECT_EQ(Cell(0, Col::kColStatus), QStringLiteral("新文件名含有控制字符"));
    // The preview is current, so execute asks nothing. The refused row is not renamed.
    Click(renamectl::kExecute);
    EXPECT_EQ(Listing(), (std::set<std::string>{"two\nlines.txt"}));
}

TEST(RenameFileListTest, KeepsItsModelContractThroughEveryChange) {
    CRenameFileList list;
    // In Fatal mode, the tester stops the test the moment any change breaks the model's contract.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.AppendPaths({"/d/a", "/d/b", "/d/c", "/d/d", "/d/e", "/d/f", "/d/g"});
    // Row 5 gets a new path and a success status, and its file-name cell follows that path. Row 0
    // gets only a new name and a ready status.
    list.Apply({{0, "/d/a", "a2", "就绪"}, {5, "/d/new-f", "new-f", "重命名成功"}});
    EXPECT_EQ(list.Text(5, CRenameFileList::kColFileName), QStringLiteral("new-f"));
    // The row's id is taken so the same row can be found again after the rows before it are
    // removed.
    const std::uint64_t idOfF = list.Row(5).id;

    // The distinct valid rows are 1, 2, 4 and 6: b, c, e and g. Row 99 is ignored, and row 2 is
    // removed only once.
    list.RemoveRowList({6, 1, 2, 4, 2, 99});  // unsorted, repeated, out of range
    QStringList names, numbers;
    for (int row = 0; row < list.Count(); ++row) {
        names << list.Text(row, CRenameFileList::kColFileName);
        numbers << list.Text(row, CRenameFileList::kColNumber);
    }
    EXPECT_EQ(names, (QStringList{"a", "d", "new-f"}));
    EXPECT_EQ(numbers, (QStringList{"1", "2", "3"}));
    // The former row 5 now sits at row 2 and is still found by its id.
    EXPECT_EQ(list.RowOfId(idOfF), 2);
    // The first row kept its number and so its preview; the moved row's preview is stale.
    EXPECT_EQ(list.Text(0, CRenameFileList::kColNewName), QStringLiteral("a2"));
    EXPECT_EQ(list.Text(0, CRenameFileList::kColStatus), QStringLiteral("就绪"));
    // The moved row's number changed from 6 to 3, so its preview and status were cleared.
    EXPECT_EQ(list.Text(2, CRenameFileList::kColNewName), QString());
    EXPECT_EQ(list.Text(2, CRenameFileList::kColStatus), QString());

    list.ClearRows();
    // Clearing forgets every id, so RowOfId returns -1.
    EXPECT_EQ(list.RowOfId(idOfF), -1);
    list.AppendPaths({"bare-name"});
    EXPECT_EQ(list.Text(0, CRenameFileList::kColFileName), QStringLiteral("bare-name"));
    // A path with no directory part gives an empty directory cell.
    EXPECT_EQ(list.Text(0, CRenameFileList::kColDirectory), QString());
}

// Opens the dialog twice through OpenRenameDialog. Each time, it records the rules and row count,
// then changes both and closes.
TEST(OpenRenameDialogTest, EveryOpeningStartsFromTheInitialRulesAndAnEmptyList) {
    struct Seen {
        QString oldRule;
        QString newRule;
        int rows = -1;
    };
    std::vector<Seen> seen;
    for (int opening = 0; opening < 2; ++opening) {
        // A zero-delay timer queued before the call fires inside the dialog's modal event loop,
        // while the dialog is the active modal widget.
        QTimer::singleShot(0, [&seen] {
            auto* dialog = qobject_cast<CDlgRenameFile*>(QApplication::activeModalWidget());
            if (!dialog) return;  // the test fails on the missing record below
            auto* oldRule = dialog->findChild<QLineEdit*>(renamectl::kOldRule);
            seen.push_back({oldRule->text(), dialog->findChild<QLineEdit*>(renamectl::kNewRule)->text(),
                            dialog->Files()->Count()});
            // The rule and the list are changed before closing. The second opening must not show
            // these changes.
            oldRule->setText(QStringLiteral("<1:X{0,}>"));
            dialog->Files()->AppendPaths({"/nowhere/a.txt"});
            // Clicking close ends the modal loop, so OpenRenameDialog returns and the next opening
            // can start.
            QTest::mouseClick(dialog->findChild<QPushButton*>(renamectl::kClose), Qt::LeftButton);
        });
        OpenRenameDialog(nullptr);
    }
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.oldRule, QStringLiteral("<1:N{1,2}>xy<2:N{1,2}>.<3:D><4:^N{0,1}><5:X{0,}>"));
        EXPECT_EQ(s.newRule, QStringLiteral("<1:0{2}>_2022<2:M{2}><3:D{2}>_高级中学<Q:0{3}>_<4:><5:>"));
        EXPECT_EQ(s.rows, 0);
    }
}

}  // namespace
}  // namespace brimsel
