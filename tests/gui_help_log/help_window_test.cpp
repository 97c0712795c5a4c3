// The help window: placement, independence, the built-in page and the exit command.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextFrame>
#include <QTimer>
#include <memory>

#include <gtest/gtest.h>

#include "help/help_frame.h"
#include "help/help_page_view.h"

namespace brimsel {
namespace {

// The page's text as a reader sees it, without the invisible joiners.
QString Plain(const QString& text) { return QString(text).remove(QChar(kWordJoiner)); }

void DeleteClosedWindows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class HelpWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& w : opened) delete w.data();
        DeleteClosedWindows();
    }
    CMyHelpFrame* Open() {
        CMyHelpFrame* frame = OpenHelpWindow([this] { ++exitRequests; });
        opened.emplace_back(frame);
        return frame;
    }
    std::vector<QPointer<CMyHelpFrame>> opened;
    int exitRequests = 0;
};

TEST_F(HelpWindowTest, EachCommandOpensANewWindowAtTheSamePlace) {
    CMyHelpFrame* first = Open();
    CMyHelpFrame* second = Open();
    ASSERT_NE(first, second);
    for (CMyHelpFrame* frame : {first, second}) {
        EXPECT_TRUE(frame->isVisible());
        EXPECT_TRUE(frame->isWindow());
        EXPECT_EQ(frame->parentWidget(), nullptr);
        // Position and size are the outer window's, frame included.
        EXPECT_EQ(frame->frameGeometry(), QRect(300, 200, 900, 600));
        EXPECT_LT(frame->width() * frame->height(), 900 * 600) << "the platform should draw a frame";
        EXPECT_EQ(frame->windowTitle(), "Brimsel");
        EXPECT_EQ(frame->centralWidget(), frame->Page());
    }
}

TEST_F(HelpWindowTest, ClosingOneLeavesTheOthersAndTheProgram) {
    QWidget mainWindow;
    mainWindow.show();
    QPointer<CMyHelpFrame> first = Open();
    QPointer<CMyHelpFrame> second = Open();

    first->close();
    DeleteClosedWindows();
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(mainWindow.isVisible());

    EXPECT_EQ(exitRequests, 0);
}

TEST_F(HelpWindowTest, ClosingTheMainWindowEndsTheProgramWithItsHelpWindows) {
    QWidget mainWindow;
    mainWindow.show();
    QPointer<CMyHelpFrame> help = Open();
    // The event loop ends by itself (0) when the main window was the last one that counts;
    // an open help window keeping the program alive would be stopped by the timer (7).
    QTimer::singleShot(0, &mainWindow, [&] { mainWindow.close(); });
    QTimer::singleShot(3000, qApp, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(help.isNull());
}

TEST_F(HelpWindowTest, ExitInTheFileMenuEndsTheWholeProgram) {
    CMyHelpFrame* frame = Open();
    QList<QAction*> menus = frame->menuBar()->actions();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0]->text(), "文件(&F)");
    QMenu* file = menus[0]->menu();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->actions().size(), 1);
    EXPECT_EQ(file->actions()[0], frame->ExitAction());
    EXPECT_EQ(frame->ExitAction()->text(), "退出(&X)");

    // As a user would: click the menu's title, then press its item's mnemonic.
    QTest::mouseClick(frame->menuBar(), Qt::LeftButton, {}, frame->menuBar()->actionGeometry(menus[0]).center());
    for (int i = 0; i < 100 && !file->isVisible(); ++i) QTest::qWait(20);
    ASSERT_TRUE(file->isVisible());
    QTest::keyClick(file, Qt::Key_X);
    EXPECT_EQ(exitRequests, 1);

    // The program's own exit closes every window, the main one included, which ends the program.
    QWidget mainWindow;
    mainWindow.show();
    QPointer<CMyHelpFrame> real = OpenHelpWindow();
    opened.emplace_back(real.data());
    real->ExitAction()->trigger();
    DeleteClosedWindows();
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_TRUE(real.isNull());
}

TEST_F(HelpWindowTest, ShowsTheBuiltInPage) {
    CMyHelpFrame* frame = Open();
    const QString text = Plain(frame->Page()->toPlainText());
    ASSERT_FALSE(text.isEmpty()) << "the help page resource is missing";
    EXPECT_TRUE(text.startsWith("Brimsel"));
    for (const char* part : {"（布瑞全能音视频格式批量转换工具）", "目录：", "1. 简介和功能", "2. 本软件支持的音视频格式",
                             "3. ffmpeg的使用", "4. 音视频的几个重要参数", "5. Q&A", "一、简介和功能",
                             "二、本软件支持的音视频格式", "三、ffmpeg的使用", "四、音视频的几个重要参数", "五、Q&A",
                             "ffmpeg -i 1.mp4 -b 1.5M 2.mp4", "44100"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
    }
    // The templates the page shows are the ones the program uses.
    EXPECT_TRUE(text.contains("ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -acodec mp3 -y \"<OutDir>/<InFilePre>.mp3\""));

    // Command examples stand on grey.
    bool grey = false;
    for (QTextBlock b = frame->Page()->document()->begin(); b.isValid(); b = b.next()) {
        if (Plain(b.text()) == "ffmpeg -i 1.mp4 -b 1.5M 2.mp4") grey = b.blockFormat().background().color() == QColor(206, 212, 217);
    }
    EXPECT_TRUE(grey);
}

TEST_F(HelpWindowTest, PageFillsTheWindowWithANarrowCentredColumn) {
    CMyHelpFrame* frame = Open();
    CDlgShowHtmlHelp* page = frame->Page();
    for (const QSize size : {QSize(900, 600), QSize(1400, 800), QSize(500, 400)}) {
        SCOPED_TRACE(size.width());
        frame->resize(size);
        QApplication::processEvents();
        EXPECT_EQ(page->geometry().bottom(), frame->height() - 1);
        EXPECT_EQ(page->width(), frame->width());
        const QTextFrameFormat root = page->document()->rootFrame()->frameFormat();
        const int column = page->viewport()->width() - static_cast<int>(root.leftMargin() + root.rightMargin());
        EXPECT_LE(column, CDlgShowHtmlHelp::kMaxColumnWidth + 1);
        EXPECT_EQ(root.leftMargin(), root.rightMargin());
        if (page->viewport()->width() <= CDlgShowHtmlHelp::kMaxColumnWidth) {
            EXPECT_EQ(root.leftMargin(), 0);
        }
    }

    // A click on an entry of the table of contents leads to its section, on the same page.
    frame->resize(900, 600);
    QApplication::processEvents();
    page->verticalScrollBar()->setValue(0);
    const QTextCursor entry = page->document()->find("5. Q&A");
    ASSERT_FALSE(entry.isNull());
    QTextCursor inside(entry);
    inside.setPosition(entry.selectionStart() + 2);
    const QPoint at = page->cursorRect(inside).center();
    EXPECT_FALSE(page->anchorAt(at).isEmpty());
    QTest::mouseClick(page->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    EXPECT_GT(page->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(page->toPlainText().contains("一、简介和功能"));
}

TEST_F(HelpWindowTest, OptionsAndValuesNeverBreakInside) {
    CMyHelpFrame* frame = Open();
    CDlgShowHtmlHelp* page = frame->Page();
    ASSERT_TRUE(Plain(page->toPlainText()).contains("参数是 -r，例如："));
    // A run of ASCII characters: an option, a value, a file name.
    static const QRegularExpression word(QStringLiteral("[!-~][!-~\\x{2060}]*"));
    int checked = 0;
    for (int width = 380; width <= 900; width += 7) {
        frame->resize(width, 600);
        QApplication::processEvents();
        for (QTextBlock b = page->document()->begin(); b.isValid(); b = b.next()) {
            QTextLayout* layout = b.layout();
            if (!layout || layout->lineCount() < 2) continue;
            const QFontMetricsF fm(b.charFormat().font());
            for (auto it = word.globalMatch(b.text()); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                // A word wider than the whole line has to break somewhere.
                if (fm.horizontalAdvance(Plain(m.captured())) * 1.2 > layout->lineAt(0).width()) continue;
                ++checked;
                EXPECT_EQ(layout->lineForTextPosition(m.capturedStart()).lineNumber(),
                          layout->lineForTextPosition(m.capturedEnd() - 1).lineNumber())
                    << width << ": " << Plain(m.captured()).toStdString() << " in " << Plain(b.text()).toStdString();
            }
        }
    }
    EXPECT_GT(checked, 1000);

    // Copied text is what the page shows, fit for a command line.
    page->selectAll();
    page->copy();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_FALSE(copied.contains(QChar(kWordJoiner)));
    EXPECT_TRUE(copied.contains("-b:v 1.5M -b:a 128k"));
}

}  // namespace
}  // namespace brimsel
