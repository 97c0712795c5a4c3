#pragma once
// The rows of the rename dialog: one file each, with what preview and execution made of it.
#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace brimsel {

// One file of the rename list.
struct RenameRow {
    std::uint64_t id = 0;  // stays with the row while others come and go
    int number = 0;        // 1-based position, also the row's sequence number; renumbered after removals
    std::string path;      // where the file is, narrow encoding, exact bytes
    QString fileName;
    QString directory;
    QString newName;
    QString status;
};

// What a command found out about one row.
struct RenameRowUpdate {
    int row = 0;
    std::string path;  // where the file is now; the name and directory columns follow it
    QString newName;
    QString status;
};

class CRenameFileList : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kColNumber, kColFileName, kColNewName, kColStatus, kColDirectory, kColumnCount };

    explicit CRenameFileList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Appends one row per path, in order; the same file may come more than once.
    void AppendPaths(const std::vector<std::string>& paths);
    // Removes the rows (any order, repeats allowed); the rows after them are renumbered and
    // lose the new name and status of an earlier preview, which used their old numbers.
    void RemoveRowList(std::vector<int> rows);
    void ClearRows();
    // Writes what preview, execution or undo found, one dataChanged for the batch.
    void Apply(const std::vector<RenameRowUpdate>& updates);

    int Count() const { return static_cast<int>(rows_.size()); }
    const RenameRow& Row(int row) const { return rows_[static_cast<size_t>(row)]; }
    // The row holding the id, or -1 when it has been removed.
    int RowOfId(std::uint64_t id) const;
    std::vector<std::string> Paths() const;
    QString Text(int row, int column) const;

    static int ColumnWidth(int column);

private:
    void SetPath(RenameRow& row, const std::string& path);

    std::vector<RenameRow> rows_;
    std::uint64_t nextId_ = 1;
};

}  // namespace brimsel
