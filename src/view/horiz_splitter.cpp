#include "view/horiz_splitter.h"

#include <QMouseEvent>
#include <QRubberBand>
#include <algorithm>

namespace brimsel {

CMyDlgHorizSplitter::CMyDlgHorizSplitter(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
    setCursor(Qt::SizeVerCursor);
}

void CMyDlgHorizSplitter::SetLimits(int top, int bottom) {
    topLimit_ = top;
    bottomLimit_ = bottom;
}

void CMyDlgHorizSplitter::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    QWidget* parent = parentWidget();
    QWidget* grabber = QWidget::mouseGrabber();
    if (!parent || (grabber && grabber != this)) return;

    // The bar's top may range from T to U - height: it keeps topLimit from the
    // parent's top and bottomLimit between its bottom and the parent's bottom.
    const int T = topLimit_;
    const int U = parent->height() - bottomLimit_;
    if (T >= U || U - height() < T) return;  // the view is too small for both limits
    minTop_ = T;
    maxTop_ = U - height();

    grabY_ = event->position().toPoint().y();
    startRect_ = geometry();
    lastRect_ = startRect_;
    dragging_ = true;
    if (!outline_) {
        outline_ = new QRubberBand(QRubberBand::Line, parent);
        outline_->setObjectName(QStringLiteral("splitterOutline"));
    }
    outline_->setGeometry(lastRect_);
    outline_->raise();
    outline_->show();
}

void CMyDlgHorizSplitter::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    // The outline follows the mouse vertically in whole pixels and stops at the limits,
    // as the cursor itself would be held there.
    const int dy = event->position().toPoint().y() - grabY_;
    const int top = std::clamp(startRect_.top() + dy, minTop_, maxTop_);
    lastRect_ = startRect_.translated(0, top - startRect_.top());
    outline_->setGeometry(lastRect_);
}

void CMyDlgHorizSplitter::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    outline_->hide();
    setGeometry(lastRect_);
    if (QWidget* parent = parentWidget()) parent->update();
    emit moved();
}

}  // namespace brimsel
