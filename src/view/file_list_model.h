#pragma once
// Display texts of the file list. The job table stays the source of truth for
// the jobs; this model only keeps what the five columns show.
#include <QAbstractTableModel>
#include <QString>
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
    // Writes the cells a command or notification produced, one dataChanged per batch.
    void ApplyCells(const std::vector<CellUpdate>& cells);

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

    std::vector<Row> rows_;
};

}  // namespace brimsel
