#pragma once
// What brimsel-cli prints while a batch runs and when it ends.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace brimsel {

// One row as the list would show it.
struct RowView {
    std::wstring path;
    std::wstring status;
    std::wstring duration;
    std::wstring reason;       // why it failed; empty otherwise
    std::wstring lastPrinted;  // plain mode: the status last reported
};

struct BatchCounts {
    int total = 0;
    int done = 0;     // finished successfully
    int failed = 0;   // failed, stopped or not a media file
    std::vector<int> running;  // rows converting right now
    std::optional<int64_t> remainingSeconds;  // the batch's estimated time left, once known
};

class ProgressPrinter {
public:
    ProgressPrinter(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

    // Live view: a line per running job and an overall bar on a terminal; otherwise
    // one plain line whenever a job starts or ends.
    void Update(std::vector<RowView>& rows, const BatchCounts& counts);
    // Removes the live block so the summary starts on a clean screen.
    void Finish();

private:
    std::FILE* out_;
    bool terminal_;
    int drawnLines_ = 0;
};

void PrintSummary(std::FILE* out, const std::vector<RowView>& rows);

// Terminal columns taken by text (CJK and other wide characters take two).
int DisplayWidth(const std::wstring& text);

}  // namespace brimsel
