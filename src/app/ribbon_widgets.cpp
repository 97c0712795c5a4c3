#include "app/ribbon_widgets.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace brimsel {

namespace {

const QColor kHoverFill{0xdd, 0xe8, 0xf6};
const QColor kHoverLine{0xa9, 0xc3, 0xe6};
const QColor kPressedFill{0xc5, 0xd9, 0xf1};
const QColor kAppBlue{0x2b, 0x57, 0x9a};
const QColor kAppBlueHover{0x3c, 0x6b, 0xb0};

constexpr int kAppPaddingX = 18;
constexpr int kAppPaddingY = 6;
constexpr int kTabPaddingX = 16;
constexpr int kTabPaddingY = 5;

}  // namespace

void CRibbonButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    const bool down = isDown() || isChecked();
    if (isEnabled() && (down || underMouse())) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(kHoverLine);
        painter.setBrush(down ? kPressedFill : kHoverFill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    // Only the picture and the text come from the style; the panel above is the ribbon's.
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this);
    opt.rect = rect().adjusted(frame, frame, -frame, -frame);
    opt.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On | QStyle::State_Raised);
    painter.drawControl(QStyle::CE_ToolButtonLabel, opt);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(2, 2, -2, -2);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

CRibbonAppButton::CRibbonAppButton(QWidget* parent) : QToolButton(parent) {
    setAttribute(Qt::WA_Hover, true);
}

QSize CRibbonAppButton::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    // One pixel more for the emboldened strokes.
    return QSize(fm.horizontalAdvance(text()) + 1 + 2 * kAppPaddingX, fm.height() + 2 * kAppPaddingY);
}

void CRibbonAppButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), (underMouse() || isDown()) ? kAppBlueHover : kAppBlue);
    // Bold by thickening the regular outlines, as the toolkit does for a font without a bold
    // face: the bold face of a Chinese font is a file of its own, many megabytes to open for
    // two characters.
    const QFontMetrics fm = fontMetrics();
    const QPointF origin((width() - fm.horizontalAdvance(text()) - 1) / 2.0,
                         (height() - fm.height()) / 2.0 + fm.ascent());
    QPainterPath path;
    path.addText(origin, font(), text());
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = isEnabled() ? QColor(Qt::white) : palette().color(QPalette::Disabled, QPalette::ButtonText);
    painter.setPen(QPen(ink, 0.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(ink);
    painter.drawPath(path);
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}

CRibbonCategoryTab::CRibbonCategoryTab(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // The frame's pixel and the padding inside it; the open bottom has no frame.
    setContentsMargins(1 + kTabPaddingX, 1 + kTabPaddingY, 1 + kTabPaddingX, kTabPaddingY);
}

void CRibbonCategoryTab::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.fillRect(rect(), kRibbonBackground);
        painter.fillRect(0, 0, width(), 1, kRibbonLine);
        painter.fillRect(0, 0, 1, height(), kRibbonLine);
        painter.fillRect(width() - 1, 0, 1, height(), kRibbonLine);
    }
    QLabel::paintEvent(event);
}

}  // namespace brimsel
