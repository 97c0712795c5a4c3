// The toolkit's language, the window's restored and smallest sizes, and files named on the
// command line.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <sys/stat.h>
#include <QTest>
#include <memory>

#include "app/app_command_line.h"
#include "app/toolkit_translations.h"
#include "gui_fixture.h"

namespace brimsel::test {
namespace {

// Collects every action's caption in menu order, so the filters below search each entry of the
// menu.
QStringList ActionTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    return texts;
}

// The test runs under LANG=zh_CN.UTF-8 (see CMakeLists.txt).
TEST(ToolkitTranslations, EditMenusAndButtonsSpeakTheDesktopsLanguage) {
    // The locale comes from the environment; without zh_CN none of the expected captions below
    // could match, so the test stops here instead of failing each check.
    ASSERT_EQ(QLocale().name(), QStringLiteral("zh_CN")) << "run under LANG=zh_CN.UTF-8";
    // Loading must succeed for zh_CN, unlike the languages in the next test.
    ASSERT_TRUE(InstallToolkitTranslations(*qApp));

    QLineEdit edit(QStringLiteral("text"));
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    const QStringList texts = ActionTexts(menu.get());
    // filter matches substrings, so a caption with an accelerator or shortcut still counts; a size
    // of 1 requires a single entry carrying the word.
    EXPECT_TRUE(texts.filter(QStringLiteral("撤消")).size() == 1) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("全选")).size() == 1) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("Undo")).isEmpty());

    QMessageBox box(QMessageBox::Information, QStringLiteral("Brimsel"), QStringLiteral("x"), QMessageBox::Ok);
    // Ampersands are removed so the check does not depend on where the translation puts its
    // mnemonic.
    EXPECT_EQ(box.button(QMessageBox::Ok)->text().remove('&'), QStringLiteral("确定"));
}

TEST(ToolkitTranslations, ALanguageWithoutTranslationsIsSilentlySkipped) {
    // False means no translation was loaded for that locale; the call itself raises no error.
    EXPECT_FALSE(InstallToolkitTranslations(*qApp, QLocale(QLocale::Zulu)));
    EXPECT_FALSE(InstallToolkitTranslations(*qApp, QLocale(QLocale::Tongan)));
}

class WindowSizeTest : public GuiTest {};

TEST_F(WindowSizeTest, UnmaximisedWindowFitsTheFormAndNeverShrinksBelowTheRibbon) {
    // A fresh frame, shown maximised and then restored, checks that leaving the maximised state
    // lands on RestoredSize.
    frame.reset();
    AppSettings settings;
    settings.encoderPath = encoderPath;
    frame = std::make_unique<CMainFrame>(settings);
    frame->showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    frame->showNormal();
    // Gives the window system time to apply the normal geometry before any size is read.
    QTest::qWait(50);

    // The form's 568 x 356 dialog units under the ribbon and above the status bar, within the screen.
    const QSize form = view()->DesignedFormSize();
    const QSize available = frame->screen()->availableGeometry().size();
    const int ribbonHeight = frame->Ribbon()->sizeHint().height();
    EXPECT_GT(form.width(), 568);  // dialog units are wider than pixels in any real font
    // For example, a ribbon hint 900 wide over a form 850 wide gives width 900, and the height
    // adds ribbon, form and status bar. The result is clipped to the screen and then raised to
    // SmallestSize, so the smallest size wins on a small screen.
    QSize designed(std::max(form.width(), frame->Ribbon()->sizeHint().width()),
                   ribbonHeight + form.height() + frame->statusBar()->sizeHint().height());
    EXPECT_EQ(frame->RestoredSize(), designed.boundedTo(available).expandedTo(frame->SmallestSize()));
    EXPECT_EQ(frame->size(), frame->RestoredSize());

    // Shrunk as far as it goes, the ribbon's buttons still stand side by side.
    EXPECT_EQ(frame->minimumSize(), frame->SmallestSize());
    // Asking for far less than the minimum must leave the frame at SmallestSize, since minimumSize
    // equals it.
    frame->resize(100, 100);
    QTest::qWait(50);
    EXPECT_EQ(frame->size(), frame->SmallestSize());
    EXPECT_GE(frame->width(), view()->minimumWidth());
    std::vector<QRect> buttons;
    for (int id : {cmd::kAddFiles, cmd::kAddDirOne, cmd::kAddDirTree, cmd::kRemoveSelected, cmd::kClearList,
                   cmd::kStartAll, cmd::kStopAll, cmd::kHelp}) {
        QToolButton* b = ribbonButton(id);
        ASSERT_NE(b, nullptr);
        // Mapping into frame coordinates puts every button in one space, so containment and
        // overlap can be compared.
        const QRect r(b->mapTo(frame.get(), QPoint(0, 0)), b->size());
        EXPECT_TRUE(frame->rect().contains(r)) << id;
        EXPECT_GE(b->width(), b->sizeHint().width()) << id;  // the whole caption shows
        // Each button is tested against all earlier ones, so any overlapping pair fails.
        for (const QRect& other : buttons) EXPECT_FALSE(r.intersects(other)) << id;
        buttons.push_back(r);
    }
}

class CommandLineFilesTest : public GuiTest {};

TEST_F(CommandLineFilesTest, FilesAndFolderTreesJoinTheListAndBadOnesFailClearly) {
    ASSERT_EQ(mkdir(dir->file("tree").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir->file("tree/sub").c_str(), 0755), 0);
    ASSERT_TRUE(GenerateTone(dir->file("tree/sub/deep.wav"), 1.0));
    ASSERT_TRUE(GenerateTone(dir->file("tree/top.wav"), 1.0));
    ASSERT_TRUE(GenerateTone(dir->file("single.wav"), 1.0));
    WriteTextFile(dir->file("notes.txt"), "not media");

    // A relative name is taken from the folder brimsel was started in.
    const QString cwd = QDir::currentPath();
    // Switching the working folder makes "single.wav" resolve against the test folder; it is
    // switched back right after the call.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir->path())));
    // A relative file, a folder with a trailing slash, a missing file and a non-media file yield
    // the five rows checked below.
    frame->AddCommandLinePaths({QStringLiteral("single.wav"), QString::fromStdString(dir->file("tree/")),
                                QString::fromStdString(dir->file("missing.wav")),
                                QString::fromStdString(dir->file("notes.txt"))});
    QDir::setCurrent(cwd);

    // Row order: the single file, the tree's two tones, then the missing file and the text file,
    // which still join the list.
    ASSERT_EQ(model()->rowCount(), 5);
    EXPECT_EQ(Cell(0, ColFileName), QStringLiteral("single.wav"));
    EXPECT_EQ(Cell(0, ColDirectory), QString::fromStdString(dir->path()));
    EXPECT_EQ(Cell(1, ColFileName), QStringLiteral("deep.wav"));  // the folder's whole tree, in tree order
    EXPECT_EQ(Cell(2, ColFileName), QStringLiteral("top.wav"));
    EXPECT_EQ(outputDir()->text(), QString::fromStdString(dir->path()));
    ASSERT_TRUE(WaitUntil([&] { return AllDurationsShown(); }, 20000));
    EXPECT_EQ(Cell(0, ColDuration), QStringLiteral("00:00:01.00"));
    // Read after the wait, once every row has been probed.
    EXPECT_EQ(Cell(3, ColStatus), QStringLiteral("文件错误"));
    EXPECT_EQ(Cell(4, ColStatus), QStringLiteral("文件错误"));
}

TEST(AppCommandLine, OptionsAndPaths) {
    struct Case {
        std::vector<std::string> args;
        bool help, version;
        std::string error;
        std::vector<std::string> paths;
    };
    // After "--" every argument is a path, even one starting with a dash; a lone "-" is kept as a
    // path while an empty argument is dropped; an unknown option sets the error, names only that
    // option and leaves no paths.
    const std::vector<Case> cases{
        {{}, false, false, "", {}},
        {{"a.mp3", "/x/dir"}, false, false, "", {"a.mp3", "/x/dir"}},
        {{"--version"}, false, true, "", {}},
        {{"-h", "a"}, true, false, "", {"a"}},
        {{"--", "--version", "-x.wav"}, false, false, "", {"--version", "-x.wav"}},
        {{"-", ""}, false, false, "", {"-"}},
        {{"--bogus", "-y"}, false, false, "未知的选项: --bogus", {}},
    };
    for (const Case& c : cases) {
        const AppCommandLine parsed = ParseAppCommandLine(c.args);
        EXPECT_EQ(parsed.showHelp, c.help);
        EXPECT_EQ(parsed.showVersion, c.version);
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_EQ(parsed.paths, c.paths);
    }
}

// --help and --version answer without a display.
TEST(AppCommandLine, HelpAndVersionNeedNoWindow) {
    std::string out;
    // A platform plugin that does not exist would stop the program if it opened a window, so a
    // zero exit shows these options answer first.
    const char* platform = "QT_QPA_PLATFORM=nonexistent";
    EXPECT_EQ(RunCommand({"env", platform, BRIMSEL_APP, "--version"}, &out), 0);
    // rfind from position 0 is a prefix test: the output must begin with the version line.
    EXPECT_EQ(out.rfind("brimsel 01.02.", 0), 0u) << out;
    EXPECT_EQ(RunCommand({"env", platform, BRIMSEL_APP, "--help"}, &out), 0);
    EXPECT_NE(out.find("用法: brimsel [文件或目录...]"), std::string::npos) << out;
}

}  // namespace
}  // namespace brimsel::test
