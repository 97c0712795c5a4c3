/*
 * Draws every ribbon picture and the window icon with QPainter on a 32 by 32 grid, so no image
 * files are read. CommandIcon picks a drawing function by command id and wraps it in a
 * DrawnIconEngine, and Render scales the grid to the requested pixmap. The engine draws lazily for
 * each size and mode and keeps every result in its own hash. It makes disabled pixmaps from the
 * normal one through the style. Composite pictures are layered: a page or folder first, then a
 * badge over the lower right.
 */
#include "app/app_icons.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include "view/control_ids.h"

namespace brimsel {

namespace {

// Every picture is drawn on a 32 x 32 grid and scaled to the pixmap.
using DrawFn = void (*)(QPainter&);

const QColor kInk(60, 64, 72);
const QColor kPaper(250, 250, 252);
const QColor kFolder(240, 190, 70);
const QColor kFolderDark(205, 150, 40);
const QColor kGreen(40, 160, 80);
const QColor kRed(210, 60, 50);
const QColor kBlue(45, 110, 200);

// A page with its top right corner cut from (20,3) to (26,9). The two lines draw the fold's
// crease, and the loop draws rules at y 13 and 17.
void Document(QPainter& p) {
    QPainterPath page;
    page.moveTo(7, 3);
    page.lineTo(20, 3);
    page.lineTo(26, 9);
    page.lineTo(26, 29);
    page.lineTo(7, 29);
    page.closeSubpath();
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kPaper);
    p.drawPath(page);
    p.drawLine(QPointF(20, 3), QPointF(20, 9));
    p.drawLine(QPointF(20, 9), QPointF(26, 9));
    p.setPen(QPen(QColor(150, 155, 165), 1.2));
    for (int y = 13; y <= 17; y += 4) p.drawLine(QPointF(10, y), QPointF(22, y));
}

// A disc of radius 7.5 centred at (23,23) with a white horizontal bar. When plus is set the
// vertical bar is added, giving plus for the add commands and minus for removal.
void Badge(QPainter& p, const QColor& color, bool plus) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(23, 23), 7.5, 7.5);
    p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(19, 23), QPointF(27, 23));
    if (plus) p.drawLine(QPointF(23, 19), QPointF(23, 27));
}

// save and restore keep this translation and scale away from the badge drawn afterwards. At scale
// 0.75 the folder's 26 units of width shrink to 19.5.
void Folder(QPainter& p, qreal x, qreal y, qreal scale) {
    p.save();
    p.translate(x, y);
    p.scale(scale, scale);
    QPainterPath back;
    back.moveTo(2, 6);
    back.lineTo(11, 6);
    back.lineTo(14, 9);
    back.lineTo(28, 9);
    back.lineTo(28, 26);
    back.lineTo(2, 26);
    back.closeSubpath();
    p.setPen(QPen(kFolderDark, 1.5));
    p.setBrush(kFolderDark);
    p.drawPath(back);
    p.setBrush(kFolder);
    p.drawRect(QRectF(2, 12, 26, 14));
    p.restore();
}

void AddFiles(QPainter& p) {
    Document(p);
    Badge(p, kGreen, true);
}

// A page with a text cursor: the name is being rewritten.
void Rename(QPainter& p) {
    Document(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(12, 19, 16, 9), 2, 2);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(15, 23.5), QPointF(21, 23.5));
    p.drawLine(QPointF(24, 20.5), QPointF(24, 26.5));
}

void AddDirOne(QPainter& p) {
    Folder(p, 0, 0, 1.0);
    Badge(p, kGreen, true);
}

// Two shrunken folders, one shifted right and one shifted down. The second is drawn last, so the
// lower left folder sits in front.
void AddDirTree(QPainter& p) {
    Folder(p, 8, 0, 0.75);
    Folder(p, 0, 8, 0.75);
    Badge(p, kGreen, true);
}

void RemoveSelected(QPainter& p) {
    Document(p);
    Badge(p, kRed, false);
}

void ClearList(QPainter& p) {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(225, 228, 235));
    p.drawRect(QRectF(8, 9, 16, 20));
    p.drawLine(QPointF(5, 8), QPointF(27, 8));
    p.drawRect(QRectF(13, 4, 6, 4));
    p.setPen(QPen(kInk, 1.3));
    for (int x = 12; x <= 20; x += 4) p.drawLine(QPointF(x, 13), QPointF(x, 25));
}

void StartConvert(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QRectF(2, 2, 28, 28));
    QPainterPath play;
    play.moveTo(12, 9);
    play.lineTo(24, 16);
    play.lineTo(12, 23);
    play.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(play);
}

void StopConvert(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(11, 11, 10, 10));
}

// The question mark is drawn, not typeset: a picture should not load a bold font at start-up.
void Help(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawEllipse(QRectF(2, 2, 28, 28));
    QPainterPath hook;
    hook.moveTo(11.5, 11.5);
    hook.arcTo(QRectF(11.5, 7, 9, 9), 180, -250);  // from the left, over the top, round to the lower right
    hook.quadTo(QPointF(16, 16.8), QPointF(16, 19.5));
    p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 24.5), 2, 2);
}

void Exit(QPainter& p) {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(225, 228, 235));
    p.drawRect(QRectF(5, 4, 14, 24));
    p.setPen(QPen(kRed, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(13, 16), QPointF(28, 16));
    p.drawLine(QPointF(23, 11), QPointF(28, 16));
    p.drawLine(QPointF(23, 21), QPointF(28, 16));
}

void Blank(QPainter& p) {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kPaper);
    p.drawRect(QRectF(4, 4, 24, 24));
}

void App(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    // Two arrows turning one format into another.
    p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(7, 12), QPointF(23, 12));
    p.drawLine(QPointF(19, 8), QPointF(23, 12));
    p.drawLine(QPointF(25, 20), QPointF(9, 20));
    p.drawLine(QPointF(13, 24), QPointF(9, 20));
}

// For a 48 by 48 pixmap the scale is 1.5, so grid point (32,32) lands on the corner. Non-square
// sizes stretch each axis separately. The transparent fill leaves unpainted parts see-through.
QPixmap Render(DrawFn draw, const QSize& size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size.width() / 32.0, size.height() / 32.0);
    draw(p);
    p.end();
    return pixmap;
}

// Draws a picture only at the sizes and in the modes in which it is actually shown, once
// each: the ribbon shows most pictures at one size, so drawing a fixed set of sizes for
// every one of them up front was wasted start-up time.
class DrawnIconEngine : public QIconEngine {
public:
    explicit DrawnIconEngine(DrawFn draw) : draw_(draw) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (size.isEmpty()) return QPixmap();
        // Width sits in the top 32 bits, height in bits 8 to 23 and mode in the low byte. State is
        // left out because drawing ignores it. For example, 24 by 24 Normal gives (24 << 32) | (24
        // << 8).
        const quint64 key = (quint64(quint32(size.width())) << 32) | (quint64(quint16(size.height())) << 8) |
                            quint64(mode);
        auto it = cache_.constFind(key);
        if (it != cache_.constEnd()) return *it;
        QPixmap drawn;
        if (mode == QIcon::Normal || mode == QIcon::Active || mode == QIcon::Selected) {
            drawn = Render(draw_, size);
        } else {
            // Disabled: the style's own greyed version of the normal picture, as for any icon.
            QStyleOption option;
            option.palette = QApplication::palette();
            // The recursive call takes the Normal branch and caches that pixmap as well, so asking
            // for a disabled picture also fills the normal entry for that size.
            drawn = QApplication::style()->generatedIconPixmap(mode, pixmap(size, QIcon::Normal, state), &option);
        }
        cache_.insert(key, drawn);
        return drawn;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // Pixmaps are requested in device pixels. A 16 by 16 rect at ratio 2 renders 32 by 32, and
        // that pixmap is then tagged with ratio 2 so it fills the 16 by 16 rect. Without a device
        // the ratio is 1.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(rect.size() * ratio, mode, state);
        pm.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, pm);
    }

    // Any size can be drawn exactly, so the requested size is reported unchanged.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // The clone shares only the drawing function and starts with an empty cache.
    QIconEngine* clone() const override { return new DrawnIconEngine(draw_); }
    QString key() const override { return QStringLiteral("BrimselDrawnIcon"); }

private:
    DrawFn draw_;
    QHash<quint64, QPixmap> cache_;
};

QIcon Build(DrawFn draw) { return QIcon(new DrawnIconEngine(draw)); }

}  // namespace

// Each call builds a fresh engine, so every returned icon caches its own pixmaps. Unknown ids get
// Blank's square.
QIcon CommandIcon(int commandId) {
    switch (commandId) {
        case cmd::kAddFiles: return Build(AddFiles);
        case cmd::kAddDirOne: return Build(AddDirOne);
        case cmd::kAddDirTree: return Build(AddDirTree);
        case cmd::kRemoveSelected: return Build(RemoveSelected);
        case cmd::kClearList: return Build(ClearList);
        case cmd::kStartAll: return Build(StartConvert);
        case cmd::kStopAll: return Build(StopConvert);
        case cmd::kHelp: return Build(Help);
        case cmd::kRename: return Build(Rename);
        case cmd::kAppExit: return Build(Exit);
        default: return Build(Blank);
    }
}

QIcon AppIcon() { return Build(App); }

}  // namespace brimsel
