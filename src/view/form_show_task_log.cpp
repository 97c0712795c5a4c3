#include "view/form_show_task_log.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <string_view>

#include "base/text.h"
#include "base/thread.h"
#include "view/display_text.h"

namespace brimsel {

namespace {

constexpr QChar kReplacement(0xFFFD);

// A fill inserts a slice of lines that takes about this long, then lets events run.
constexpr auto kSliceBudget = std::chrono::milliseconds(10);
constexpr size_t kMinSliceLines = 64;
constexpr size_t kMaxSliceLines = 16384;
// A job keeps its first lines and its most recent ones; the window appends every line as it
// comes. Once it shows this many more than the job keeps, it takes the job's log again, so a
// window left open on a long conversion stays as small as the log itself.
constexpr int kMostLinesShown = static_cast<int>(kLogHeadLines + 1 + kLogTailLines + kLogTailLines / 5);

QString WideToQString(const std::wstring& wide) { return DisplayText(wide); }

// Appends one line without its break. The conversion stops at a NUL, so the line is
// converted piece by piece between NULs instead of losing everything after the first one.
void AppendLineText(QString& out, std::string_view line) {
    size_t start = 0;
    for (;;) {
        const size_t nul = line.find('\0', start);
        const std::string_view piece = line.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start);
        if (!piece.empty()) out += WideToQString(nek_cppbase::AnsiToWide(piece));
        if (nul == std::string_view::npos) break;
        out += kReplacement;
        start = nul + 1;
    }
}

// The command line of a job, or what stands for it before the job ever ran.
QString CommandLineText(const ConvertTask& task) {
    if (!task.commandLine.empty()) return WideToQString(task.commandLine);
    if (!task.commandTemplate.empty()) return WideToQString(task.commandTemplate);
    return WideToQString(task.inputPath);
}

}  // namespace

QString LogLineText(const std::string& line) {
    QString out;
    AppendLineText(out, line);
    return out;
}

CFormShowTaskLog::CFormShowTaskLog(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("转换日志"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(false);

    const QFontMetrics fm(font());
    const int alphabet = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    dluBaseX_ = std::max(4, (alphabet / 26 + 1) / 2);
    dluBaseY_ = std::max(8, fm.height());

    commandLine_ = new QLineEdit(this);
    commandLine_->setObjectName(kCommandLineName);
    commandLine_->setReadOnly(true);
    commandLine_->setGeometry(DluRect(7, 7, 497, 14));

    log_ = new QPlainTextEdit(this);
    log_->setObjectName(kLogName);
    log_->setReadOnly(true);
    log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Encoder lines are long; a bar lets the user reach their ends without the caret.
    log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A log of a long run holds 100,000 lines; an undo history of it would double the memory.
    log_->setUndoRedoEnabled(false);
    log_->setGeometry(DluRect(7, 26, 497, 253));
    // The log follows its end like a terminal: a user who scrolls up to read keeps the place,
    // one who scrolls back to the end follows again. Growth, resizes and the first show
    // change the range, and a following view goes with them.
    QScrollBar* bar = log_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { followEnd_ = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (followEnd_) bar->setValue(max);
    });

    fillTimer_ = new QTimer(this);
    fillTimer_->setSingleShot(true);
    fillTimer_->setInterval(0);
    connect(fillTimer_, &QTimer::timeout, this, &CFormShowTaskLog::InsertPendingSlice);

    resize(DluRect(0, 0, 511, 286).size());
    hide();
}

CFormShowTaskLog::~CFormShowTaskLog() = default;

QRect CFormShowTaskLog::DluRect(int x, int y, int w, int h) const {
    auto px = [this](int v) { return (v * dluBaseX_ + 2) / 4; };
    auto py = [this](int v) { return (v * dluBaseY_ + 4) / 8; };
    return QRect(px(x), py(y), px(x + w) - px(x), py(y + h) - py(y));
}

bool CFormShowTaskLog::Holds(const ConvertTask& task) const {
    // Two rows of one file are two jobs with their own logs: the id tells them apart.
    return task.id == shownId_ && task.inputPath == shownPath_;
}

void CFormShowTaskLog::Fill(ConvertTask task) {
    shownPath_ = task.inputPath;
    shownId_ = task.id;
    commandLine_->setText(CommandLineText(task));
    commandLine_->setCursorPosition(0);
    ClearLog();
    // A log that is shown or rewritten opens at its end, where the newest lines are.
    followEnd_ = true;
    if (task.logLines.empty()) return;
    pending_ = task.logLines.ToVector();
    // The first slice goes in at once: a short log is complete on return, a long one shows
    // its first page while the rest follows.
    InsertPendingSlice();
}

void CFormShowTaskLog::ClearLog() {
    fillTimer_->stop();
    pending_.clear();
    pending_.shrink_to_fit();
    pendingNext_ = 0;
    log_->clear();
}

void CFormShowTaskLog::InsertPendingSlice() {
    const auto start = std::chrono::steady_clock::now();
    const size_t stop = std::min(pending_.size(), pendingNext_ + sliceLines_);
    QString text;
    for (size_t i = pendingNext_; i < stop; ++i) {
        AppendLineText(text, pending_[i]);
        text += QLatin1Char('\n');
    }
    // One insertion per slice: the edit's cost is mostly per insertion, not per line.
    InsertAtEnd(text);
    pendingNext_ = stop;
    FollowEnd();

    // Aim the next slice at the time budget, whatever the speed of the machine.
    const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const auto budget = std::chrono::duration_cast<std::chrono::microseconds>(kSliceBudget);
    const double scale = static_cast<double>(budget.count()) / static_cast<double>(std::max<int64_t>(1, spent.count()));
    sliceLines_ = std::clamp(static_cast<size_t>(static_cast<double>(sliceLines_) * std::min(scale, 2.0)), kMinSliceLines, kMaxSliceLines);

    if (pendingNext_ < pending_.size()) {
        fillTimer_->start();
        return;
    }
    pending_.clear();
    pending_.shrink_to_fit();
    pendingNext_ = 0;
}

void CFormShowTaskLog::AppendLines(const JobLog& lines) {
    if (lines.empty()) return;
    if (IsFilling()) {
        // Their place is after everything the fill has still to insert.
        pending_.insert(pending_.end(), lines.begin(), lines.end());
        return;
    }
    QString text;
    for (const std::string& line : lines) {
        AppendLineText(text, line);
        text += QLatin1Char('\n');
    }
    // Inserting at the end keeps the cost of one line whatever the length of the log.
    InsertAtEnd(text);
    FollowEnd();
}

void CFormShowTaskLog::InsertAtEnd(const QString& text) {
    // Text going in where the caret stands drags the view along with the caret: a user
    // reading further up is put back in place.
    // Where the view stands now decides: some ways of scrolling (page keys, the bar's page
    // steps) move it without telling.
    QScrollBar* bar = log_->verticalScrollBar();
    followEnd_ = bar->value() >= bar->maximum();
    const int reading = bar->value();
    QTextCursor end(log_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    if (!followEnd_) bar->setValue(reading);
}

void CFormShowTaskLog::FollowEnd() {
    if (!followEnd_) return;
    // The caret goes to the end with the view, unless the user is holding a selection there.
    if (!log_->textCursor().hasSelection()) log_->moveCursor(QTextCursor::End);
    QScrollBar* bar = log_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void CFormShowTaskLog::ShowSelectedRow(JobTable& jobs, int firstSelectedRow) {
    if (firstSelectedRow < 0) {
        hide();
        return;
    }
    // The copy is made under tasksLock by CopyOf and handed on without another one.
    if (static_cast<size_t>(firstSelectedRow) < jobs.RowCount()) Fill(jobs.CopyOf(firstSelectedRow));
    ShowWindow();
}

void CFormShowTaskLog::ShowTask(const ConvertTask* task) {
    if (task) Fill(*task);
    ShowWindow();
}

void CFormShowTaskLog::ShowWindow() {
    show();
    raise();
    activateWindow();
}

void CFormShowTaskLog::FollowSelectedRow(JobTable& jobs, int firstSelectedRow) {
    ConvertTask copy;
    bool hasRecord = false;
    {
        nek_cppbase::CNekLockGuard tasksGuard(jobs.tasksLock);
        hasRecord = firstSelectedRow >= 0 && static_cast<size_t>(firstSelectedRow) < jobs.tasks.size();
        if (hasRecord) {
            const ConvertTask& task = jobs.tasks[static_cast<size_t>(firstSelectedRow)];
            // The same job again costs no copy of a log that may hold 100,000 lines.
            if (Holds(task)) return;
            copy = task;
        }
    }
    if (!hasRecord) {
        FollowSelection(nullptr);
        return;
    }
    Fill(std::move(copy));
}

void CFormShowTaskLog::FollowSelection(const ConvertTask* taskOrNull) {
    if (!taskOrNull) {
        shownPath_.clear();
        shownId_ = -1;
        commandLine_->clear();
        ClearLog();
        return;
    }
    if (Holds(*taskOrNull)) return;
    Fill(*taskOrNull);
}

void CFormShowTaskLog::LiveUpdate(const ConvertTask& posted, bool progressWasEmpty, int row) {
    if (!Holds(posted)) return;
    const bool overgrown = log_->document()->blockCount() > kMostLinesShown;
    if ((progressWasEmpty || posted.logLines.HasGap() || overgrown) && jobs_ && row >= 0) {
        // Until the first percentage the run is starting: show the whole log (begun anew by
        // the start) and the command line the run has just been given. The copy is of a
        // bounded log, so the table lock is held only briefly.
        Fill(jobs_->CopyOf(row));
        return;
    }
    if (progressWasEmpty) {
        Fill(posted);
        return;
    }
    AppendLines(posted.logLines);
}

void CFormShowTaskLog::OnTaskMerged(const ConvertTask& posted, const MergeResult& result) {
    for (const MergedRow& row : result.rows) LiveUpdate(posted, row.progressWasEmpty, row.row);
}

void CFormShowTaskLog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Right margins equal the left margin; the log's bottom margin too.
    const int w = event->size().width();
    const int h = event->size().height();
    const QRect cmd = commandLine_->geometry();
    commandLine_->setGeometry(cmd.x(), cmd.y(), std::max(0, w - 2 * cmd.x()), cmd.height());
    const QRect log = log_->geometry();
    log_->setGeometry(log.x(), log.y(), std::max(0, w - 2 * log.x()), std::max(0, h - log.x() - log.y()));
}

void CFormShowTaskLog::keyPressEvent(QKeyEvent* event) {
    // Enter ends the window like Esc does: it hides, keeping its texts.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace brimsel
