/*
 * Shows batch progress in one of two modes and prints the final table. On a terminal, Update
 * redraws a block in place with ANSI escape sequences. drawnLines_ records the block's height so
 * the next call can move the cursor back up over it, and Finish erases it. Otherwise one line is
 * printed per status change, and each row's lastPrinted keeps repeats out. Column alignment relies
 * on Fit and DisplayWidth counting wide characters as two columns.
 */
#include "cli/cli_progress.h"

#include <algorithm>

#include "base/text.h"
#include "engine/batch_progress.h"
#include "engine/convert_task.h"

namespace brimsel {
namespace {

std::string Narrow(const std::wstring& w) { return nek_cppbase::WideToAnsi(w); }

std::wstring FileNameOf(const std::wstring& path) {
    std::wstring dir, name;
    nek_cppbase::SplitDirAndName(path, dir, name);
    return name;
}

bool IsWide(wchar_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Pads text to width columns; with cut, longer text is shortened to fit.
std::wstring Fit(const std::wstring& text, int width, bool cut = true) {
    // Example: Fit(L"文件", 3). The first character uses 2 columns; the second would make 4 > 3, so
    // it stops and pads one space. With cut false, long text passes whole and gets no padding.
    std::wstring out;
    int used = 0;
    for (wchar_t c : text) {
        const int w = IsWide(c) ? 2 : 1;
        if (cut && used + w > width) break;
        out += c;
        used += w;
    }
    if (used < width) out.append(static_cast<size_t>(width - used), L' ');
    return out;
}

bool IsFinalStatus(const std::wstring& s) {
    return s == kStatusSucceeded || s == kStatusFailed || s == kStatusQueueStopped || s == kStatusFileError;
}

}  // namespace

int DisplayWidth(const std::wstring& text) {
    int w = 0;
    for (wchar_t c : text) w += IsWide(c) ? 2 : 1;
    return w;
}

void ProgressPrinter::Update(std::vector<RowView>& rows, const BatchCounts& counts) {
    if (!terminal_) {
        for (RowView& row : rows) {
            // A start is printed only while nothing has been printed for the row yet. A final
            // status is printed once, because lastPrinted then equals it.
            const bool started = row.status == kStatusStarted && row.lastPrinted.empty();
            if ((started || IsFinalStatus(row.status)) && row.status != row.lastPrinted) {
                std::fprintf(out_, "[%d/%d] %s  %s\n", counts.done + counts.failed, counts.total,
                             Narrow(row.status).c_str(), Narrow(row.path).c_str());
                row.lastPrinted = row.status;
            }
        }
        std::fflush(out_);
        return;
    }
    std::string block;
    // Moves the cursor up to the first line of the previous block so the new block overwrites it.
    if (drawnLines_ > 0) block += "\x1b[" + std::to_string(drawnLines_) + "F";
    int lines = 0;
    for (int r : counts.running) {
        const RowView& row = rows[static_cast<size_t>(r)];
        block += "\x1b[2K  " + Narrow(Fit(row.status, 8)) + " " + Narrow(FileNameOf(row.path)) + "\n";
        ++lines;
    }
    constexpr int kBar = 30;
    const int finished = counts.done + counts.failed;
    // Example: 7 finished of 20 gives 7*30/20 = 10 '#' and 20 '.'. A total of 0 shows a full bar
    // and avoids dividing by zero.
    const int filled = counts.total > 0 ? finished * kBar / counts.total : kBar;
    block += "\x1b[2K[" + std::string(static_cast<size_t>(filled), '#') +
             std::string(static_cast<size_t>(kBar - filled), '.') + "] " + std::to_string(counts.done) +
             " 成功  " + std::to_string(counts.failed) + " 失败  共 " + std::to_string(counts.total);
    if (counts.remainingSeconds) block += "  剩余约 " + Narrow(FormatRemaining(*counts.remainingSeconds));
    block += "\n";
    ++lines;
    // Lines left over from a taller previous block are cleared.
    for (int i = lines; i < drawnLines_; ++i) block += "\x1b[2K\n";
    // Example: 4 lines drawn before and 2 now. Two blank lines are written, then the cursor goes
    // up 2 to sit just below the new block, which matches drawnLines_.
    if (drawnLines_ > lines) block += "\x1b[" + std::to_string(drawnLines_ - lines) + "F";
    drawnLines_ = lines;
    std::fputs(block.c_str(), out_);
    std::fflush(out_);
}

void ProgressPrinter::Finish() {
    if (terminal_ && drawnLines_ > 0) {
        // Goes up to the block's first line and erases to the end of the screen.
        std::fprintf(out_, "\x1b[%dF\x1b[J", drawnLines_);
        std::fflush(out_);
    }
    // Reset so a later Update does not climb over text the printer no longer owns.
    drawnLines_ = 0;
}

void PrintSummary(std::FILE* out, const std::vector<RowView>& rows) {
    int nameWidth = DisplayWidth(L"文件");
    for (const RowView& row : rows) nameWidth = std::max(nameWidth, DisplayWidth(row.path));
    // The name column is at least as wide as its header and at most 100 columns. Longer paths are
    // not cut and push that row's later columns right.
    nameWidth = std::min(nameWidth, 100);
    std::fprintf(out, "%s  %s  %s  %s\n", Narrow(Fit(L"文件", nameWidth)).c_str(), Narrow(Fit(L"状态", 10)).c_str(),
                 Narrow(Fit(L"媒体时长", 12)).c_str(), "原因");
    for (const RowView& row : rows) {
        std::string line = Narrow(Fit(row.path, nameWidth, false)) + "  " +
                           Narrow(Fit(row.status.empty() ? L"未转换" : row.status, 10)) + "  " +
                           Narrow(Fit(row.duration, 12)) + "  " + Narrow(row.reason);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::fprintf(out, "%s\n", line.c_str());
    }
    std::fflush(out);
}

}  // namespace brimsel
