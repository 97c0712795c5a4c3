#include "view/file_list_view.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QStyleOptionHeader>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <algorithm>

namespace brimsel {

namespace {

constexpr int kMinElasticWidth = 40;

bool HasLocalFiles(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return false;
    const QList<QUrl> urls = mime->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
}

// The column captions. The toolkit's header measures every caption in bold, for sections it
// would highlight; this list highlights none. Measured in its own font, the header needs no
// bold face of the interface font, which for a Chinese font is a second file of many
// megabytes to open before the window can show.
class CFileListHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override {
        if (!model()) return QHeaderView::sectionSizeFromContents(logicalIndex);
        ensurePolished();
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.section = logicalIndex;
        opt.text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
        opt.fontMetrics = fontMetrics();
        return style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this);
    }
};

}  // namespace

void ColumnWidthsFor(int clientWidth, int widths[5]) {
    const int elastic = clientWidth - kFixedColumnsWidth;
    widths[0] = 50;
    widths[1] = std::max(kMinElasticWidth, static_cast<int>(elastic * kFileNameShare));
    widths[2] = 100;
    widths[3] = 100;
    widths[4] = std::max(kMinElasticWidth, static_cast<int>(elastic * (1.0 - kFileNameShare)));
}

CFileListView::CFileListView(QWidget* parent) : QTableView(parent) {
    setHorizontalHeader(new CFileListHeader(Qt::Horizontal, this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(true);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DropOnly);
    verticalHeader()->hide();
    // Fixed row heights keep tens of thousands of rows cheap to lay out.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
}

void CFileListView::ApplyColumnWidths() {
    if (!model()) return;
    int widths[5];
    ColumnWidthsFor(viewport()->width(), widths);
    for (int c = 0; c < 5 && c < model()->columnCount(); ++c) setColumnWidth(c, widths[c]);
}

bool CFileListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) ApplyColumnWidths();
    return QTableView::viewportEvent(event);
}

void CFileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // On empty space the base class treats the double click as a press, which clears
    // the selection: the signal then finds no selected row.
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit listDoubleClicked();
}

void CFileListView::contextMenuEvent(QContextMenuEvent* event) {
    // As in a file manager, a right click on empty space drops the selection first, so the
    // menu then offers nothing.
    if (event->reason() == QContextMenuEvent::Mouse && !indexAt(event->pos()).isValid()) clearSelection();
    event->accept();
    emit rowMenuRequested(event->globalPos());
}

void CFileListView::keyPressEvent(QKeyEvent* event) {
    // Shift+Delete is the cut key elsewhere: only the plain key removes rows.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
        event->accept();
        emit deleteKeyPressed();
        return;
    }
    QTableView::keyPressEvent(event);
}

void CFileListView::dragEnterEvent(QDragEnterEvent* event) {
    if (HasLocalFiles(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void CFileListView::dragMoveEvent(QDragMoveEvent* event) {
    if (HasLocalFiles(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void CFileListView::dropEvent(QDropEvent* event) {
    if (!HasLocalFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    event->acceptProposedAction();
    emit pathsDropped(paths);
}

}  // namespace brimsel
