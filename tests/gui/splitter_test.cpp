// The bar between the upper and the lower area: outline while dragging, the move on
// release, and the limits that keep the lower area inside the view.
#include <QGroupBox>
#include <QRubberBand>
#include <QSignalSpy>
#include <QTest>
#include <map>

#include "gui_fixture.h"
#include "view/horiz_splitter.h"

namespace brimsel::test {
namespace {

// Every control of the form by its number.
const char* const kUpper[] = {ctl::kInputGroup, ctl::kFileList};
const char* const kFollowers[] = {ctl::kPreview,     ctl::kOutputDirLabel, ctl::kOutputGroup,
                                  ctl::kOutputDir,   ctl::kBrowse,         ctl::kFunctionGroup,
                                  ctl::kCommandLineLabel, ctl::kTargetList, ctl::kCommandLine,
                                  ctl::kMacroButton};

class SplitterTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // Room below the lower area, so that the bar can go down as well as up.
        frame->resize(1100, 1000);
        ASSERT_TRUE(WaitUntil([&] { return view()->height() > view()->minimumHeight() + 100; }, 2000));
    }

    CMyDlgHorizSplitter* bar() const { return view()->Splitter(); }
    QRubberBand* outline() const { return view()->findChild<QRubberBand*>(QStringLiteral("splitterOutline")); }
    std::map<std::string, QRect> Geometries() const {
        std::map<std::string, QRect> g;
        for (const char* name : kUpper) g[name] = view()->findChild<QWidget*>(name)->geometry();
        for (const char* name : kFollowers) g[name] = view()->findChild<QWidget*>(name)->geometry();
        g[ctl::kSplitter] = bar()->geometry();
        return g;
    }

    // Presses on the bar, moves by dy and returns the outline's rectangle before the release.
    QRect Drag(int dy) {
        const QPoint grab(200, 1);
        QTest::mousePress(bar(), Qt::LeftButton, Qt::NoModifier, grab);
        QTest::mouseMove(bar(), grab + QPoint(0, dy / 2));
        QTest::mouseMove(bar(), grab + QPoint(0, dy));
        const QRect drawn = bar()->OutlineRect();
        outlineShown = outline() && outline()->isVisible() && outline()->geometry() == drawn;
        QTest::mouseRelease(bar(), Qt::LeftButton, Qt::NoModifier, grab + QPoint(0, dy));
        return drawn;
    }

    bool outlineShown = false;
};

TEST_F(SplitterTest, DraggingShowsAnOutlineAndOnReleaseGrowsTheListAndMovesWhatIsBelow) {
    EXPECT_EQ(bar()->cursor().shape(), Qt::SizeVerCursor);
    const auto before = Geometries();

    for (int dy : {40, -40}) {
        SCOPED_TRACE(dy);
        const auto start = Geometries();
        const QPoint grab(200, 1);
        QTest::mousePress(bar(), Qt::LeftButton, Qt::NoModifier, grab);
        QTest::mouseMove(bar(), grab + QPoint(0, dy));
        // While dragging only the outline moves.
        ASSERT_TRUE(bar()->IsDragging());
        ASSERT_NE(outline(), nullptr);
        EXPECT_TRUE(outline()->isVisible());
        EXPECT_EQ(outline()->geometry(), start.at(ctl::kSplitter).translated(0, dy));
        EXPECT_EQ(Geometries(), start);
        QTest::mouseRelease(bar(), Qt::LeftButton, Qt::NoModifier, grab + QPoint(0, dy));

        EXPECT_FALSE(outline()->isVisible());
        const auto after = Geometries();
        EXPECT_EQ(after.at(ctl::kSplitter), start.at(ctl::kSplitter).translated(0, dy));
        for (const char* name : kUpper) {
            const QRect& r = start.at(name);
            EXPECT_EQ(after.at(name), QRect(r.x(), r.y(), r.width(), r.height() + dy)) << name;
        }
        for (const char* name : kFollowers) EXPECT_EQ(after.at(name), start.at(name).translated(0, dy)) << name;
    }
    EXPECT_EQ(Geometries(), before);

    // A click without a move still ends a drag, and moves nothing.
    QSignalSpy moved(bar(), &CMyDlgHorizSplitter::moved);
    EXPECT_EQ(Drag(0), before.at(ctl::kSplitter));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(Geometries(), before);
}

TEST_F(SplitterTest, TheBarKeepsTheLowerAreaHeightFromTheTopAndFromTheBottom) {
    const int D = bar()->TopLimit();
    const QWidget* functionGroup = view()->findChild<QWidget*>(ctl::kFunctionGroup);
    // The limit is what lies below the bar down to the bottom of the lower area, measured on
    // the form's thin line before the bar got its three pixels.
    EXPECT_EQ(D, bar()->BottomLimit());
    EXPECT_NEAR(D, functionGroup->geometry().bottom() - bar()->geometry().bottom(), 2);
    const int h = bar()->height();

    // Far up: the outline stops D below the top, and so does the bar.
    QRect drawn = Drag(-3000);
    EXPECT_TRUE(outlineShown);
    EXPECT_EQ(drawn.top(), D);
    EXPECT_EQ(bar()->y(), D);

    // Far down: the bar's bottom stays D above the view's bottom; the lower area is inside
    // and the form does not start to scroll.
    const int H = view()->height();
    drawn = Drag(3000);
    EXPECT_EQ(drawn.top() + h, H - D);
    EXPECT_EQ(bar()->y() + h, H - D);
    QTest::qWait(50);
    EXPECT_EQ(view()->height(), H);
    EXPECT_LE(functionGroup->geometry().bottom(), view()->height());
    EXPECT_TRUE(view()->rect().contains(view()->findChild<QWidget*>(ctl::kCommandLine)->geometry()));

    // The limits belong to the bar; a resized window does not change them.
    frame->resize(900, 1100);
    EXPECT_EQ(bar()->TopLimit(), D);
}

TEST(SplitterBar, AParentTooSmallForBothLimitsStartsNoDrag) {
    struct Case {
        int parentHeight;
        bool drags;
        int topAfterDraggingDown;
    };
    // Limits of 100 and a 3-pixel bar: the bar's top can be 100 to height - 103.
    const Case cases[] = {{200, false, 150}, {202, false, 150}, {203, true, 100}, {260, true, 157}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parentHeight);
        QWidget parent;
        parent.resize(400, c.parentHeight);
        CMyDlgHorizSplitter bar(&parent);
        bar.setGeometry(0, 150, 400, 3);
        bar.SetLimits(100, 100);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        QSignalSpy moved(&bar, &CMyDlgHorizSplitter::moved);

        QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(10, 1));
        EXPECT_EQ(bar.IsDragging(), c.drags);
        QTest::mouseMove(&bar, QPoint(10, 500));
        QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(10, 500));
        EXPECT_EQ(moved.count(), c.drags ? 1 : 0);
        EXPECT_EQ(bar.y(), c.topAfterDraggingDown);
    }
}

}  // namespace
}  // namespace brimsel::test
