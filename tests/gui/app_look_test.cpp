// The drawn ribbon pictures and the choice of the interface font.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include "app/app_font.h"
#include "app/app_icons.h"
#include "view/control_ids.h"

namespace brimsel {
namespace {

// Pixels that are not fully transparent: the picture was really drawn.
int InkedPixels(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) != 0;
    return n;
}

TEST(RibbonPictures, DrawnAtTheAskedSizeOnceAndGreyedWhenDisabled) {
    for (int id : {cmd::kAddFiles, cmd::kAddDirOne, cmd::kAddDirTree, cmd::kRemoveSelected, cmd::kClearList,
                   cmd::kStartAll, cmd::kStopAll, cmd::kHelp, cmd::kRename, cmd::kAppExit}) {
        SCOPED_TRACE(id);
        const QIcon icon = CommandIcon(id);
        for (int size : {16, 32, 48}) {
            const QPixmap normal = icon.pixmap(QSize(size, size));
            ASSERT_EQ(normal.size(), QSize(size, size));
            EXPECT_GT(InkedPixels(normal), size * size / 8);
            // Shown again at the same size: the picture drawn before, not a new drawing.
            EXPECT_EQ(icon.pixmap(QSize(size, size)).cacheKey(), normal.cacheKey());
            const QPixmap disabled = icon.pixmap(QSize(size, size), QIcon::Disabled);
            EXPECT_EQ(disabled.size(), normal.size());
            EXPECT_NE(disabled.toImage(), normal.toImage());
        }
    }
    // A window twice as dense gets a picture of twice the pixels.
    const QPixmap dense = CommandIcon(cmd::kStartAll).pixmap(QSize(32, 32), 2.0);
    EXPECT_EQ(dense.size(), QSize(64, 64));
    EXPECT_EQ(AppIcon().pixmap(QSize(24, 24)).size(), QSize(24, 24));
}

TEST(InterfaceFont, AChineseFamilyIsChosenOnlyWhenTheCurrentOneLacksChinese) {
    const QStringList chinese = {QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Sans CJK SC"),
                                 QStringLiteral("WenQuanYi Zen Hei")};
    const struct {
        const char* current;
        QStringList families;
        const char* expected;
    } cases[] = {
        {"Sans Serif", chinese, "Noto Sans CJK SC"},         // the usual sans-serif Chinese font
        {"WenQuanYi Zen Hei", chinese, "WenQuanYi Zen Hei"},  // the desktop's own Chinese font stays
        {"wenquanyi zen hei", chinese, "wenquanyi zen hei"},
        {"DejaVu Sans", {QStringLiteral("AR PL UMing CN")}, "AR PL UMing CN"},  // whatever there is
        {"DejaVu Sans", {}, ""},                                                 // none: nothing changes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        EXPECT_EQ(ChineseInterfaceFamily(QString::fromLatin1(c.current), c.families), QString::fromLatin1(c.expected));
    }
}

}  // namespace
}  // namespace brimsel
