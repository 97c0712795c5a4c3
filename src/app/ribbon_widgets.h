#pragma once
// The ribbon's own pieces, drawn by hand in the ribbon's colours: its buttons, the blue
// application button and the category tab. A style sheet would give the same look, but it
// puts every widget of the window under the style-sheet engine, which the first window pays
// for in parsing, polishing and measuring before it can show.
#include <QColor>
#include <QLabel>
#include <QToolButton>

namespace brimsel {

inline const QColor kRibbonBackground{0xf3, 0xf4, 0xf6};
inline const QColor kRibbonLine{0xc9, 0xcc, 0xd1};
inline const QColor kTabRowBackground{0xff, 0xff, 0xff};
inline const QColor kCaptionText{0x55, 0x5a, 0x63};

// A panel button: flat, light blue while the pointer is on it, darker while pressed.
class CRibbonButton : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The application button: white text on blue, bold, with no menu arrow.
class CRibbonAppButton : public QToolButton {
    Q_OBJECT
public:
    explicit CRibbonAppButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The one category tab: a framed label open at the bottom, joined to the panels below.
class CRibbonCategoryTab : public QLabel {
    Q_OBJECT
public:
    explicit CRibbonCategoryTab(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace brimsel
