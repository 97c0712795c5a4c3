/*
 * Holds the list's rows as a five-column table: a 1-based number, file name, status, media
 * duration and directory. It also keeps a status tip that has no column of its own and shows as
 * the status cell's tooltip. Cell text arrives through ApplyCells, which announces it at once, or
 * through ApplyCellsLater, which widens a dirty rectangle and leaves the announcement to a
 * single-shot frame timer. All writes within one frame therefore cost one dataChanged. Removal
 * groups rows into ranges and renumbers the rows below, while AppendPaths numbers new rows after
 * the last.
 */
#include "view/file_list_model.h"

#include <algorithm>

#include "base/text.h"
#include "view/display_text.h"

namespace brimsel {

namespace {

// One heading per section, read only for sections 0 to 4.
const char* const kHeadings[] = {"序号", "文件名", "状态", "媒体时长", "所在目录"};

// Above this many separate ranges a reset is cheaper than one removal per range.
constexpr size_t kMaxRemovalRanges = 64;

// Workers report progress, probe results and state changes as they happen; with thousands
// of files probed per minute, one repaint per report would take the UI thread's time from
// the very workers it waits for. Their cells are announced once per frame instead.
constexpr int kFrameMs = 16;

}  // namespace

CFileListModel::CFileListModel(QObject* parent) : QAbstractTableModel(parent) {
    // Single-shot: the first deferred write sets the deadline, and FlushChanges runs once when it
    // expires.
    frame_.setSingleShot(true);
    frame_.setInterval(kFrameMs);
    connect(&frame_, &QTimer::timeout, this, &CFileListModel::FlushChanges);
}

int CFileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CFileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

const QString* CFileListModel::Cell(const Row& row, int column) {
    switch (column) {
        case ColFileName: return &row.fileName;
        case ColStatus: return &row.status;
        case ColDuration: return &row.duration;
        case ColDirectory: return &row.directory;
        case ColStatusTip: return &row.statusTip;
        default: return nullptr;  // the number column is written by the model itself
    }
}

QString* CFileListModel::Cell(Row& row, int column) {
    // The non-const overload reuses the const mapping; the row itself is writable here.
    return const_cast<QString*>(Cell(static_cast<const Row&>(row), column));
}

QString CFileListModel::Text(int row, int column) const {
    // Out-of-range rows, and columns without a field, read as empty.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return QString();
    if (column == ColNumber) return QString::number(rows_[static_cast<size_t>(row)].number);
    const QString* cell = Cell(rows_[static_cast<size_t>(row)], column);
    return cell ? *cell : QString();
}

QVariant CFileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    if (role == Qt::DisplayRole) return Text(index.row(), index.column());
    if (role == Qt::ToolTipRole && index.column() == ColStatus) {
        const QString tip = Text(index.row(), ColStatusTip);
        // An empty tip returns no value, so no blank tooltip box appears.
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    if (role == Qt::TextAlignmentRole) {
        const bool left = index.column() == ColNumber || index.column() == ColFileName;
        return QVariant::fromValue(Qt::Alignment((left ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter));
    }
    return QVariant();
}

QVariant CFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= 5) return QVariant();
    if (role == Qt::DisplayRole) return QString::fromUtf8(kHeadings[section]);
    if (role == Qt::TextAlignmentRole) {
        const bool left = section == ColNumber || section == ColFileName;
        return QVariant::fromValue(Qt::Alignment((left ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter));
    }
    return QVariant();
}

Qt::ItemFlags CFileListModel::flags(const QModelIndex& index) const {
    // The invalid index, the area outside any row, accepts drops, so files can be dropped on an
    // empty list.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void CFileListModel::AppendPaths(const std::vector<std::wstring>& paths) {
    // Without this guard an empty list would give beginInsertRows a last row before its first.
    if (paths.empty()) return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(paths.size()) - 1);
    rows_.reserve(rows_.size() + paths.size());
    std::wstring dir, name;
    for (const auto& path : paths) {
        nek_cppbase::SplitDirAndName(path, dir, name);
        // Numbers are taken before each push: with 3 rows, appending 2 inserts rows 3..4, numbered
        // 4 and 5.
        rows_.push_back(Row{static_cast<int>(rows_.size()) + 1, DisplayText(name), QString(), QString(),
                            DisplayText(dir), QString()});
    }
    endInsertRows();
}

void CFileListModel::RemoveRowList(const std::vector<int>& rows) {
    std::vector<std::pair<int, int>> ranges;  // [first, last], ascending
    // Rows are expected in ascending order: {1,2,3,7,8,20} gives ranges [1,3], [7,8] and [20,20].
    // Out-of-range rows are skipped, and a row not past the last range, such as a repeat, is
    // dropped.
    for (int r : rows) {
        if (r < 0 || r >= static_cast<int>(rows_.size())) continue;
        if (!ranges.empty() && ranges.back().second + 1 == r) {
            ranges.back().second = r;
        } else if (ranges.empty() || ranges.back().second < r) {
            ranges.emplace_back(r, r);
        }
    }
    if (ranges.empty()) return;
    const int oldCount = static_cast<int>(rows_.size());
    // Beyond 64 ranges, one reset and a single copy pass replace that many removal notifications.
    if (ranges.size() > kMaxRemovalRanges) {
        beginResetModel();
        std::vector<Row> kept;
        kept.reserve(rows_.size());
        size_t next = 0;
        for (int i = 0; i < oldCount; ++i) {
            while (next < ranges.size() && ranges[next].second < i) ++next;
            if (next < ranges.size() && ranges[next].first <= i) continue;
            kept.push_back(std::move(rows_[static_cast<size_t>(i)]));
        }
        rows_.swap(kept);
        Renumber(0);
        endResetModel();
        return;
    }
    // Removing from the last range backwards keeps the indices of the ranges still to come valid.
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        beginRemoveRows(QModelIndex(), it->first, it->second);
        rows_.erase(rows_.begin() + it->first, rows_.begin() + it->second + 1);
        endRemoveRows();
    }
    // The rows below the first removed one get their new numbers.
    const int firstChanged = ranges.front().first;
    Renumber(firstChanged);
    // Only the number column changes for rows that moved up; with no row left at or below
    // firstChanged, nothing is announced.
    if (firstChanged < static_cast<int>(rows_.size())) {
        emit dataChanged(index(firstChanged, ColNumber), index(static_cast<int>(rows_.size()) - 1, ColNumber),
                         {Qt::DisplayRole});
    }
}

void CFileListModel::Renumber(int from) {
    for (size_t i = static_cast<size_t>(from); i < rows_.size(); ++i) rows_[i].number = static_cast<int>(i) + 1;
}

void CFileListModel::ClearRows() {
    if (rows_.empty()) return;
    beginResetModel();
    rows_.clear();
    // shrink_to_fit releases the storage a large list held.
    rows_.shrink_to_fit();
    endResetModel();
}

bool CFileListModel::WriteCells(const std::vector<CellUpdate>& cells) {
    bool changed = false;
    for (const auto& c : cells) {
        if (c.row < 0 || c.row >= static_cast<int>(rows_.size())) continue;
        // The number column maps to no field, so cell updates never write it.
        QString* cell = Cell(rows_[static_cast<size_t>(c.row)], c.column);
        if (!cell) continue;
        QString text = QString::fromStdWString(c.text);
        // A new status drops the old failure's reason; a reason that belongs to it comes next.
        if (c.column == ColStatus) rows_[static_cast<size_t>(c.row)].statusTip.clear();
        // An unchanged cell neither sets changed nor widens the dirty rectangle.
        if (*cell == text) continue;
        *cell = std::move(text);
        changed = true;
        // The rectangle is a bounding box: writes to (5, status) and then (2, duration) mark rows
        // 2 to 5 across both columns and every column between them.
        dirtyTop_ = dirtyTop_ < 0 ? c.row : std::min(dirtyTop_, c.row);
        dirtyBottom_ = std::max(dirtyBottom_, c.row);
        // The status tooltip lives with the status cell.
        const int column = c.column == ColStatusTip ? ColStatus : c.column;
        dirtyLeft_ = std::min(dirtyLeft_, column);
        dirtyRight_ = std::max(dirtyRight_, column);
    }
    return changed;
}

void CFileListModel::ApplyCells(const std::vector<CellUpdate>& cells) {
    // Flushes at once, taking along any cells still waiting for the frame timer.
    WriteCells(cells);
    FlushChanges();
}

void CFileListModel::ApplyCellsLater(const std::vector<CellUpdate>& cells) {
    // The timer starts only on a real change and only when idle, so later writes cannot push the
    // deadline back.
    if (WriteCells(cells) && !frame_.isActive()) frame_.start();
}

void CFileListModel::FlushChanges() {
    // A direct flush cancels the pending timed one.
    frame_.stop();
    // Rows removed since the cells were written are gone from the views already.
    const int bottom = std::min(dirtyBottom_, static_cast<int>(rows_.size()) - 1);
    const int top = dirtyTop_, left = dirtyLeft_, right = dirtyRight_;
    dirtyTop_ = dirtyBottom_ = dirtyRight_ = -1;
    // Left starts at 5, above any column, and the other bounds at -1, so the next write sets all
    // four.
    dirtyLeft_ = 5;
    if (top >= 0 && top <= bottom) {
        emit dataChanged(index(top, left), index(bottom, right), {Qt::DisplayRole, Qt::ToolTipRole});
    }
}

}  // namespace brimsel
