/*
 * Implements the table model behind the rename dialog's file list: each row keeps a file's exact
 * path, the name and directory split from it, and the new name and status that preview, execution
 * or undo wrote. AppendPaths gives rows a fresh id and a 1-based number, RemoveRowList deletes and
 * then renumbers, and Apply writes command results with a single dataChanged. Views read each cell
 * through data, which hands display and tooltip requests to Text, where names are escaped.
 */
#include "rename/dlg_rename_list.h"

#include <algorithm>

#include "base/text.h"
#include "rename/rename_display.h"

namespace brimsel {

namespace {

// Heading, alignment and default pixel width of one column.
struct ColumnInfo {
    const char* heading;
    Qt::Alignment alignment;
    int width;
};

// Indexed by the Column enum, so the entries must stay in its order.
const ColumnInfo kColumns[CRenameFileList::kColumnCount] = {
    {"序号", Qt::AlignLeft, 50},
    {"文件名", Qt::AlignLeft, 250},
    {"新文件名", Qt::AlignHCenter, 250},
    {"重命名状态", Qt::AlignHCenter, 80},
    {"所在目录", Qt::AlignHCenter, 300},
};

// Returns the text untouched unless it holds a control character; only then does it go through the
// wide-string escaping.
QString Escaped(const QString& text) {
    for (const QChar c : text)
        if (IsControlChar(static_cast<wchar_t>(c.unicode())))
            return QString::fromStdWString(EscapeControlChars(text.toStdWString()));
    return text;
}

}  // namespace

CRenameFileList::CRenameFileList(QObject* parent) : QAbstractTableModel(parent) {}

int CRenameFileList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

int CRenameFileList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CRenameFileList::data(const QModelIndex& index, int role) const {
    // Rejects indexes past the rows or columns; the tooltip shows the same text as the cell, so a
    // name cut off by the column width can still be read in full.
    if (!index.isValid() || index.row() >= Count() || index.column() >= kColumnCount) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return Text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(kColumns[index.column()].alignment | Qt::AlignVCenter);
    return {};
}

QVariant CRenameFileList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf8(kColumns[section].heading);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(kColumns[section].alignment | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags CRenameFileList::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

int CRenameFileList::ColumnWidth(int column) {
    return column >= 0 && column < kColumnCount ? kColumns[column].width : 0;
}

void CRenameFileList::SetPath(RenameRow& row, const std::string& path) {
    row.path = path;
    std::wstring dir, name;
    nek_cppbase::SplitDirAndName(nek_cppbase::AnsiToWide(path), dir, name);
    row.fileName = QString::fromStdWString(name);
    row.directory = QString::fromStdWString(dir);
}

void CRenameFileList::AppendPaths(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    const int first = Count();
    // The inserted range is inclusive: appending 3 paths to 2 rows announces rows 2 to 4. The
    // empty check above keeps last from falling below first.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(paths.size()) - 1);
    for (const std::string& path : paths) {
        RenameRow row;
        row.id = nextId_++;
        // Count() is taken before push_back, so the number is the row's own 1-based position.
        row.number = Count() + 1;
        SetPath(row, path);
        rows_.push_back(std::move(row));
    }
    endInsertRows();
}

void CRenameFileList::RemoveRowList(std::vector<int> rows) {
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int r) { return r < 0 || r >= Count(); }),
               rows.end());
    if (rows.empty()) return;
    // Sorting from high to low means each removal leaves the indexes still waiting untouched.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the highest index down, one removal per block of adjacent rows.
    size_t i = 0;
    while (i < rows.size()) {
        const int last = rows[i];
        int first = last;
        while (i + 1 < rows.size() && rows[i + 1] == first - 1) first = rows[++i];
        ++i;
        beginRemoveRows(QModelIndex(), first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
    }
    // Renumbered once all rows are gone, so that views see each removal with the old numbers.
    // A renumbered row has a new sequence number: the new name shown for it no longer holds.
    const int lowest = rows.back();
    // rows.back() is the lowest removed index after the descending sort; every row from there on
    // has moved up.
    for (int i = lowest; i < Count(); ++i) {
        RenameRow& row = rows_[static_cast<size_t>(i)];
        row.number = i + 1;
        row.newName.clear();
        row.status.clear();
    }
    // Skipped when all removed rows were at the end and nothing was renumbered.
    if (lowest < Count()) emit dataChanged(index(lowest, 0), index(Count() - 1, kColumnCount - 1));
}

void CRenameFileList::ClearRows() {
    if (rows_.empty()) return;
    // A reset rather than a removal; nextId_ is kept, so ids stay unique after clearing.
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void CRenameFileList::Apply(const std::vector<RenameRowUpdate>& updates) {
    int first = Count();
    int last = -1;
    for (const RenameRowUpdate& u : updates) {
        // Updates naming missing rows are skipped; first and last span the rows touched, and with
        // none the signal is not sent.
        if (u.row < 0 || u.row >= Count()) continue;
        RenameRow& row = rows_[static_cast<size_t>(u.row)];
        // Re-splits only when the file moved, as after a rename or undo.
        if (u.path != row.path) SetPath(row, u.path);
        row.newName = u.newName;
        row.status = u.status;
        first = std::min(first, u.row);
        last = std::max(last, u.row);
    }
    if (last >= first) emit dataChanged(index(first, 0), index(last, kColumnCount - 1));
}

int CRenameFileList::RowOfId(std::uint64_t id) const {
    for (int i = 0; i < Count(); ++i)
        if (rows_[static_cast<size_t>(i)].id == id) return i;
    return -1;
}

std::vector<std::string> CRenameFileList::Paths() const {
    std::vector<std::string> paths;
    paths.reserve(rows_.size());
    for (const RenameRow& row : rows_) paths.push_back(row.path);
    return paths;
}

QString CRenameFileList::Text(int row, int column) const {
    if (row < 0 || row >= Count()) return {};
    const RenameRow& r = rows_[static_cast<size_t>(row)];
    switch (column) {
        case kColNumber: return QString::number(r.number);
        // A line break or an escape character in a name is shown, never acted out.
        case kColFileName: return Escaped(r.fileName);
        case kColNewName: return Escaped(r.newName);
        // The status is shown as written, without escaping.
        case kColStatus: return r.status;
        case kColDirectory: return Escaped(r.directory);
        default: return {};
    }
}

}  // namespace brimsel
