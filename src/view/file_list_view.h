#pragma once
// The file list control: a table that keeps the 30/70 share of its two elastic
// columns and accepts files and folders dropped from a file manager.
#include <QStringList>
#include <QTableView>

namespace brimsel {

// Pixels of the fixed columns (number 50, status 100, duration 100) plus a margin.
constexpr int kFixedColumnsWidth = 255;
constexpr double kFileNameShare = 0.3;

// Widths of columns 0..4 for a list whose client area is clientWidth pixels wide.
// Below the fixed width the two elastic columns keep a small usable width
// instead of going negative.
void ColumnWidthsFor(int clientWidth, int widths[5]);

class CFileListView : public QTableView {
    Q_OBJECT
public:
    explicit CFileListView(QWidget* parent = nullptr);

    // Sets the five column widths from the present client width.
    void ApplyColumnWidths();

signals:
    void pathsDropped(const QStringList& localPaths);
    // A left double click anywhere on the rows area, after the list has updated its selection.
    void listDoubleClicked();
    // The row menu is wanted at a global position (right click or menu key on the rows area).
    void rowMenuRequested(const QPoint& globalPos);
    // The Delete key on the list: the user wants the selected rows removed.
    void deleteKeyPressed();

protected:
    bool viewportEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace brimsel
