#pragma once
// Display texts of the file list. The job table stays the source of truth for
// the jobs; this model only keeps what the five columns show.
#include <QAbstractTableModel>
#include <QString>
#include <QTimer>
#include <vector>

#include "engine/job_table.h"

namespace brimsel {

class CFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CFileListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Appends one row per path (file name and directory split at the last separator).
    void AppendPaths(const std::vector<std::wstring>& paths);
    // Removes the rows (ascending, unique).
    void RemoveRowList(const std::vector<int>& rows);
    void ClearRows();
    // Writes the cells a command produced, one dataChanged per batch, at once.
    void ApplyCells(const std::vector<CellUpdate>& cells);
    // Writes the cells a worker's notification produced. The texts change at once; the
    // views hear of it once per frame, for every notification of that frame together.
    void ApplyCellsLater(const std::vector<CellUpdate>& cells);
    // Tells the views now about cells written by ApplyCellsLater.
    void FlushChanges();

    QString Text(int row, int column) const;

private:
    struct Row {
        int number = 0;  // 1-based position, renumbered after a removal
        QString fileName;
        QString status;
        QString duration;
        QString directory;
        QString statusTip;  // why the job failed
    };
    static const QString* Cell(const Row& row, int column);
    static QString* Cell(Row& row, int column);
    void Renumber(int from);
    // Writes the cells and widens the pending changed area; true when a cell changed.
    bool WriteCells(const std::vector<CellUpdate>& cells);

    std::vector<Row> rows_;
    // The changed area not yet announced: rows [top, bottom], columns [left, right].
    int dirtyTop_ = -1, dirtyBottom_ = -1, dirtyLeft_ = 5, dirtyRight_ = -1;
    QTimer frame_;
};

}  // namespace brimsel
