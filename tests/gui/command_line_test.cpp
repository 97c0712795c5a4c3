// The command-line controls, the preview, the macro button, and the frame's
// status bar and ribbon.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>

#include "gui_fixture.h"
#include "help/help_frame.h"

namespace brimsel::test {
namespace {

using CommandLineTest = GuiTest;

TEST_F(CommandLineTest, StartsWithTheFirstTargetAndItsTemplate) {
    // The combo mirrors the target table: twenty-two entries, the first one selected and its mp3
    // template shown.
    EXPECT_EQ(targets()->count(), 22);
    EXPECT_EQ(targets()->currentIndex(), 0);
    EXPECT_EQ(targets()->itemText(16), "转为视频*.mkv");
    EXPECT_EQ(commandLine()->text(),
              "ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -acodec mp3 -y \"<OutDir>/<InFilePre>.mp3\"");
    // With no row selected the preview is empty, and it is drawn grey and read-only.
    EXPECT_EQ(preview()->text(), "");
    EXPECT_EQ(preview()->palette().color(QPalette::Base), QColor(200, 200, 200));
    EXPECT_TRUE(preview()->isReadOnly());
}

TEST_F(CommandLineTest, TargetListShowsEveryLabelWhole) {
    QComboBox* combo = targets();
    const QFontMetrics fm(combo->font());
    for (int i = 0; i < combo->count(); ++i) {
        SCOPED_TRACE(combo->itemText(i).toStdString());
        combo->setCurrentIndex(i);
        // The label is drawn unelided into the style's edit field, inset by a pixel each side.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.currentText = combo->currentText();
        // The edit-field rectangle the style gives for this text. Less a one-pixel inset on each
        // side, it must still fit the whole label, so no label is elided.
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        EXPECT_GE(field.width() - 2, fm.horizontalAdvance(combo->currentText()));
    }
    // The command-line edit starts after the list and still ends before the macro button.
    auto* macro = view()->findChild<QToolButton*>(ctl::kMacroButton);
    EXPECT_GT(commandLine()->x(), combo->geometry().right());
    // Exactly three pixels separate the command-line edit from the macro button.
    EXPECT_EQ(commandLine()->geometry().right() + 3, macro->x());
    EXPECT_EQ(commandLine()->y(), combo->y());
}

TEST_F(CommandLineTest, SelectingARowPreviewsButKeepsWhatTheUserTyped) {
    const std::string a = dir->file("clip one.avi"), b = dir->file("song.flac");
    WriteTextFile(a, "x");
    WriteTextFile(b, "x");
    // Two files are added; row 1, song.flac, is the one previewed.
    AddThroughDialog({a, b});
    outputDir()->setText("/out");

    const QString typed = "ffmpeg -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -b:a 96k \"<OutDir>/<InFilePre>.ogg\"";
    // The typed text differs from every built-in template, so it shows whether selecting a row
    // overwrites it.
    TypeCommandLine(typed);
    SelectRows({1});
    EXPECT_EQ(commandLine()->text(), typed);
    EXPECT_EQ(preview()->text(),
              QString("ffmpeg -i \"%1/song.flac\" -b:a 96k \"/out/song.ogg\"").arg(QString::fromStdString(dir->path())));

    // Editing the output folder or the command line refreshes the preview of the selected row.
    outputDir()->setText("/elsewhere");
    EXPECT_TRUE(preview()->text().endsWith("\"/elsewhere/song.ogg\""));
    TypeCommandLine("echo not the encoder");
    // A template the validator rejects shows an error text in the preview instead of an expansion.
    EXPECT_EQ(preview()->text(), "命令行存在错误");

    // Choosing a target replaces the typed text.
    targets()->setCurrentIndex(15);
    targets()->setFocus();
    // The key press moves from 15 to 16, the mkv target. Its template replaces the typed text, and
    // the preview follows with the new extension and the folder set above.
    QTest::keyClick(targets(), Qt::Key_Down);
    EXPECT_EQ(targets()->currentIndex(), 16);
    EXPECT_EQ(commandLine()->text(),
              "ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/<InFilePre>.mkv\"");
    EXPECT_TRUE(preview()->text().endsWith("\"/elsewhere/song.mkv\""));

    // The custom-command entry has no extension of its own.
    targets()->setCurrentIndex(20);
    // From 20 (gif) down to 21, the custom-command entry, which loads the -vn mp3 template.
    QTest::keyClick(targets(), Qt::Key_Down);
    EXPECT_EQ(commandLine()->text(),
              "ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -vn -acodec mp3 -y \"<OutDir>/<InFilePre>.mp3\"");

    // No selection, no preview.
    list()->clearSelection();
    EXPECT_EQ(preview()->text(), "");
}

TEST_F(CommandLineTest, MacroMenuCopiesTheMacroAndLeavesTheEditAlone) {
    auto* macro = view()->findChild<QToolButton*>(ctl::kMacroButton);
    ASSERT_NE(macro->menu(), nullptr);
    const QList<QAction*> actions = macro->menu()->actions();
    ASSERT_EQ(actions.size(), 6);  // five macros and a separator after the third
    EXPECT_TRUE(actions[3]->isSeparator());
    EXPECT_EQ(actions[4]->text(), "<OutDir>：输出文件目录");
    EXPECT_EQ(actions[4]->statusTip(), "点击后拷贝到剪切板");

    const QString before = commandLine()->text();
    QGuiApplication::clipboard()->clear();
    // Triggering a macro action puts only its name on the clipboard; the edit stays as it was
    // until the user pastes.
    actions[4]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "<OutDir>");
    actions[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "<InFileDir>");
    EXPECT_EQ(commandLine()->text(), before);

    // Pasting puts it where the cursor is.
    commandLine()->setFocus();
    commandLine()->end(false);
    // Ctrl+V with the cursor at the end appends the last copied macro.
    QTest::keyClick(commandLine(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(commandLine()->text(), before + "<InFileDir>");
}

TEST_F(CommandLineTest, FocusHintTipsAndPromptsUseTheMessagePane) {
    EXPECT_EQ(frame->PaneText(), "就绪");
    commandLine()->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return commandLine()->hasFocus(); }, 1000));
    EXPECT_EQ(frame->PaneText(),
              "用户可以修改命令行参数，比如比特率、每秒帧数等参数，以适应自己的对音视频质量和文件大小的要求");

    // The first tip shows on the tenth tick, then every fifteen.
    ASSERT_EQ(frame->Tips().size(), 4);
    EXPECT_EQ(frame->Tips()[0],
              "音视频的转换通常耗时较长（与音视频的时长有关），本软件将同时使用2个线程进行转换（CPU个数减1）。");
    list()->setFocus();
    frame->statusBar()->clearMessage();
    auto* pane = frame->findChild<QLabel*>("messagePane");
    pane->setText("x");
    // The pane is reset to "x" before each count, so a changed text proves the tip timer wrote it.
    for (int i = 0; i < 9; ++i) frame->OnTipTimer();
    EXPECT_EQ(frame->PaneText(), "x");
    frame->OnTipTimer();
    EXPECT_TRUE(frame->Tips().contains(frame->PaneText()));
    pane->setText("x");
    for (int i = 0; i < 14; ++i) frame->OnTipTimer();
    EXPECT_EQ(frame->PaneText(), "x");
    frame->OnTipTimer();
    EXPECT_TRUE(frame->Tips().contains(frame->PaneText()));

    // Ribbon buttons carry their prompt and tooltip.
    EXPECT_EQ(ribbonButton(cmd::kAddDirTree)->statusTip(), "添加多层目录（递归）中的文件到文件列表中");
    // Right-clicking the ribbon opens no context menu.
    EXPECT_EQ(frame->Ribbon()->contextMenuPolicy(), Qt::PreventContextMenu);
}

TEST_F(CommandLineTest, RibbonTooltipsShowTheirDescriptionBelowTheTitle) {
    const struct {
        int id;
        const char* title;
        const char* description;  // nullptr: the prompt only repeats the title
    } cases[] = {
        {cmd::kAddFiles, "添加文件", "添加文件到文件列表中"},
        {cmd::kAddDirTree, "按目录添加多层目录中的文件", "添加多层目录（递归）中的文件到文件列表中"},
        {cmd::kRemoveSelected, "移除选中的文件", "从文件列表中移除选中文件"},
        {cmd::kStartAll, "启动转换", nullptr},
        {cmd::kHelp, "帮助...", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        QToolButton* button = ribbonButton(c.id);
        ASSERT_NE(button, nullptr);
        // Any tip already showing is hidden first, so the wait below can only see this button's
        // tip.
        QToolTip::hideText();
        // What the toolkit sends when the pointer rests on the button.
        const QPoint at = button->rect().center();
        // A tooltip event at the button centre, carrying both local and global coordinates.
        QHelpEvent help(QEvent::ToolTip, at, button->mapToGlobal(at));
        QApplication::sendEvent(button, &help);
        ASSERT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }, 2000));
        QLabel* tip = nullptr;
        // The visible tooltip is found as a top-level widget of class QTipLabel, Qt's internal
        // tooltip label.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits("QTipLabel") && w->isVisible()) tip = qobject_cast<QLabel*>(w);
        }
        ASSERT_NE(tip, nullptr);
        QTextDocument shown;
        // Parsed as HTML, to compare the plain text and to read the weight of the first fragment.
        shown.setHtml(tip->text());
        const QString expected = c.description ? QString("%1\n%2").arg(c.title, c.description) : QString(c.title);
        EXPECT_EQ(shown.toPlainText(), expected);
        // Each line stands whole: the tip is as wide as its longest line and the title is bold.
        const QFontMetrics fm(tip->font());
        EXPECT_GE(tip->contentsRect().width(), fm.horizontalAdvance(c.description ? c.description : c.title));
        EXPECT_GE(tip->contentsRect().height(), fm.height() * (c.description ? 2 : 1));
        // The first fragment of the first block is the title. It is bold only when a description
        // follows.
        const bool boldTitle = shown.begin().begin().fragment().charFormat().fontWeight() > QFont::Normal;
        EXPECT_EQ(boldTitle, c.description != nullptr);
        // The status bar still gets the prompt alone.
        EXPECT_FALSE(button->statusTip().contains('<'));
    }
    QToolTip::hideText();
}

TEST_F(CommandLineTest, HelpButtonOpensANewHelpWindowEachTime) {
    // Counts the visible help windows among the top-level widgets.
    auto helpWindows = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<CMyHelpFrame*>(w) && w->isVisible()) ++n;
        }
        return n;
    };
    const int before = helpWindows();
    Click(cmd::kHelp);
    Click(cmd::kHelp);
    // Two clicks open two new windows rather than reusing one.
    EXPECT_EQ(helpWindows(), before + 2);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<CMyHelpFrame*>(w)) w->close();
    }
    EXPECT_EQ(helpWindows(), 0);
    // Closing every help window leaves the main frame open.
    EXPECT_TRUE(frame->isVisible());
}

TEST_F(CommandLineTest, ExitClosesTheWindow) {
    EXPECT_EQ(frame->windowTitle(), "Brimsel（布瑞全能音视频格式批量转换工具）");
    EXPECT_EQ(frame->Ribbon()->ExitAction()->text(), "退出(&X)");
    // Triggering the exit action hides the frame.
    frame->Ribbon()->ExitAction()->trigger();
    EXPECT_FALSE(frame->isVisible());
}

}  // namespace
}  // namespace brimsel::test
