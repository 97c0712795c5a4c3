#pragma once
// The conversion log window: the command line and the whole log of one job.
// One per main view, created hidden; closing it only hides it.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/convert_task.h"
#include "engine/job_table.h"

class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace brimsel {

// One narrow log line as display text. A NUL byte or invalid UTF-8 never cuts the line
// short: each becomes U+FFFD and the rest of the line is kept.
QString LogLineText(const std::string& line);

class CFormShowTaskLog : public QDialog {
    Q_OBJECT
public:
    // Object names of the two edits, their control numbers.
    static constexpr const char* kCommandLineName = "1015";
    static constexpr const char* kLogName = "1029";

    // owner: the main view; the window is a top-level window owned by it and hidden.
    explicit CFormShowTaskLog(QWidget* owner);
    ~CFormShowTaskLog() override;

    // Double click on the list. firstSelectedRow < 0 hides the window; otherwise the row's
    // job (copied under tasksLock) fills the window, which is then shown. A row without a
    // record leaves the texts as they are and still shows the window.
    void ShowSelectedRow(JobTable& jobs, int firstSelectedRow);
    // The same with the copy already made; nullptr: a selected row without a record.
    void ShowTask(const ConvertTask* task);

    // Any change of the list selection. Visibility never changes here. Selecting the job
    // the window already holds keeps its text, including lines appended since.
    void FollowSelectedRow(JobTable& jobs, int firstSelectedRow);
    // nullptr: nothing selected (both texts and the shown job are cleared).
    void FollowSelection(const ConvertTask* taskOrNull);

    // A worker's copy, which carries only the lines new since the job's previous one, was
    // merged into a row. The new lines are appended. The whole log is put in again, from the
    // row's record when the window knows the table (SetJobs) and row >= 0, when the row's
    // progressText was empty before the merge (a run starts: the log was begun anew) or when
    // lines were left out between the two copies. Copies of other jobs are ignored.
    void LiveUpdate(const ConvertTask& posted, bool progressWasEmpty, int row = -1);
    // CBrimselView::taskMerged can be connected here directly.
    void OnTaskMerged(const brimsel::ConvertTask& posted, const brimsel::MergeResult& result);
    // The table whose rows the window shows, for refills; the view sets it.
    void SetJobs(JobTable* jobs) { jobs_ = jobs; }

    // A long log is put into the edit a slice at a time between events, so that the window
    // never holds up the user interface; true until the last slice is in.
    bool IsFilling() const { return !pending_.empty(); }
    // Whether the log view keeps to its end as lines arrive (false once the user scrolls up).
    bool FollowsEnd() const { return followEnd_; }

    // The job whose log the window holds; empty path and -1 when it holds none.
    const std::wstring& shownInputPath() const { return shownPath_; }
    int32_t shownTaskId() const { return shownId_; }

    QLineEdit* CommandLineEdit() const { return commandLine_; }
    QPlainTextEdit* LogEdit() const { return log_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Fill(ConvertTask task);
    void ShowWindow();
    void ClearLog();
    void InsertPendingSlice();
    void AppendLines(const JobLog& lines);
    void InsertAtEnd(const QString& text);
    // Call after text went in at the end: the view and the caret go to the end unless the
    // user has scrolled up to read.
    void FollowEnd();
    bool Holds(const ConvertTask& task) const;
    QRect DluRect(int x, int y, int w, int h) const;

    JobTable* jobs_ = nullptr;
    std::wstring shownPath_;
    int32_t shownId_ = -1;
    QLineEdit* commandLine_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QTimer* fillTimer_ = nullptr;
    std::vector<std::string> pending_;  // lines not yet in the edit, from pendingNext_ on
    size_t pendingNext_ = 0;
    bool followEnd_ = true;             // the view stays at the end as lines arrive
    size_t sliceLines_ = 1024;          // lines per slice, adapted to the time budget
    int dluBaseX_ = 7;
    int dluBaseY_ = 16;
};

}  // namespace brimsel
