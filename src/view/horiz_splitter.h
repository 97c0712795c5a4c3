#pragma once
// The bar between the upper and the lower area of the main view. While it is
// dragged only an outline follows the mouse; on release the bar moves there and
// reports it, and the view lays out its controls around the new place.
#include <QFrame>
#include <QRect>

class QRubberBand;

namespace brimsel {

class CMyDlgHorizSplitter : public QFrame {
    Q_OBJECT
public:
    explicit CMyDlgHorizSplitter(QWidget* parent = nullptr);

    // Least distance in pixels between the parent's top and the bar's top, and
    // between the bar's bottom and the parent's bottom.
    void SetLimits(int top, int bottom);
    int TopLimit() const { return topLimit_; }
    int BottomLimit() const { return bottomLimit_; }

    bool IsDragging() const { return dragging_; }
    // The outline as last drawn, in the parent's coordinates; null when not dragging.
    QRect OutlineRect() const { return dragging_ ? lastRect_ : QRect(); }

signals:
    // The bar has moved itself at the end of a drag (also by zero pixels).
    void moved();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect startRect_;
    QRect lastRect_;
    int grabY_ = 0;
    int minTop_ = 0;
    int maxTop_ = 0;
    int topLimit_ = 200;
    int bottomLimit_ = 200;
    bool dragging_ = false;
    QRubberBand* outline_ = nullptr;
};

}  // namespace brimsel
