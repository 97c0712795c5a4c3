#pragma once
// The main view: the file list, the command-line preview, the output directory,
// the target list and the command line; owner of the job table and the workers.
#include <QEvent>
#include <QRect>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "engine/directory_listing.h"
#include "engine/job_table.h"
#include "engine/notify.h"
#include "view/view_dialogs.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QPushButton;

namespace brimsel {

class CFileListModel;
class CFileListView;
class CFormShowTaskLog;
class CMyDlgHorizSplitter;
class WorkerPool;
struct WorkerPoolConfig;

// A worker's copy of a job on its way to the view (QEvent::User + 202).
class CTaskNotifyEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 202);
    explicit CTaskNotifyEvent(std::unique_ptr<ConvertTask> task) : QEvent(kType), task(std::move(task)) {}
    std::unique_ptr<ConvertTask> task;
};

class CBrimselView : public QWidget, public ITaskNotifySink {
    Q_OBJECT
public:
    explicit CBrimselView(QWidget* parent = nullptr);
    ~CBrimselView() override;

    // Fills the target list, applies target 0, creates the hidden log window and
    // starts the workers.
    void InitialUpdate(const WorkerPoolConfig& workers);
    // Clears every worker's running flag and joins them; safe to call twice.
    void StopWorkers();

    // Ribbon and menu commands; false when the view does not handle id.
    bool OnCommand(int id);
    bool IsCommandEnabled(int id) const;

    // Called on worker threads: hands the copy to the UI thread as an event.
    void PostTaskNotify(std::unique_ptr<ConvertTask> task) override;

    // List commands.
    void AddFiles();
    void AddDirectory(bool recursive);
    void AddRows(const std::vector<std::wstring>& paths);
    void AddDroppedPaths(const QStringList& paths);
    // Status-bar message naming the folders a tree listing could not read.
    void ReportUnreadable(const std::vector<UnreadableFolder>& unreadable);
    void RemoveSelected();
    void ClearList();

    // Conversion commands.
    void StartAll();
    void StartSelected();
    void StopAll();
    void StopSelected();

    // Command-line controls.
    void ApplyTargetSelection();
    void UpdateCommandPreview();
    bool CopyMacroToClipboard(int commandId);

    // Called by the splitter bar after it has moved itself.
    void OnSplitterMoved();

    // Row commands.
    // The row menu at a global position, its items enabled from the selected rows.
    // It closes by itself; the chosen item runs as a command.
    void ShowRowMenu(const QPoint& globalPos);
    // Double click: the log window shows the first selected row, or hides without one.
    void ShowLogOfSelectedRow();
    void OpenInputFolder();
    void OpenOutputFolder();
    // The file the job of a row writes (or will write) as an absolute path; empty when
    // its command line names none.
    QString OutputFileOfRow(int row);

    // Rows selected in the list, ascending; -1 / empty when none.
    std::vector<int> SelectedRows() const;
    int FirstSelectedRow() const;
    // The form's designed size (568 x 356 dialog units) in pixels of the view's font.
    QSize DesignedFormSize() const { return DluRect(0, 0, 568, 356).size(); }

    JobTable& Jobs() { return jobs_; }
    CFileListModel* Model() const { return model_; }
    CFileListView* FileList() const { return fileList_; }
    bool ControlsLocked() const { return controlsLocked_; }
    // The log window, made on first use: a window never opened costs nothing at start-up.
    CFormShowTaskLog* LogWindow();
    CMyDlgHorizSplitter* Splitter() const { return splitter_; }

    ViewDialogs dialogs;

signals:
    // The enabled state of the remove or clear command may have changed.
    void commandStatesChanged();
    // A text for the first pane of the status bar (the command-line focus hint).
    void statusHint(const QString& text);
    // The first selected row changed (-1: none).
    void selectionRowChanged(int row);
    // A worker's copy was merged into the listed rows (log window live update).
    void taskMerged(const brimsel::ConvertTask& posted, const brimsel::MergeResult& result);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void LayoutHorizontally(int width);
    void FitTargetListToItems();
    void ApplyChanges(const ListChanges& changes);
    void SetControlsLocked(bool locked);
    void OnTaskNotify(const ConvertTask& posted);
    void OnSelectionChanged();
    void BrowseOutputDir();
    JobSettings ReadJobSettings() const;
    QRect DluRect(int x, int y, int w, int h) const;

    JobTable jobs_;
    std::unique_ptr<WorkerPool> workers_;

    CFileListModel* model_ = nullptr;
    CFileListView* fileList_ = nullptr;
    QGroupBox* inputGroup_ = nullptr;
    QGroupBox* outputGroup_ = nullptr;
    QGroupBox* functionGroup_ = nullptr;
    QLineEdit* preview_ = nullptr;
    CMyDlgHorizSplitter* splitter_ = nullptr;
    CFormShowTaskLog* logWindow_ = nullptr;
    QLabel* outputDirLabel_ = nullptr;
    QLineEdit* outputDir_ = nullptr;
    QPushButton* browse_ = nullptr;
    QLabel* commandLineLabel_ = nullptr;
    QComboBox* targetCombo_ = nullptr;
    QLineEdit* commandLine_ = nullptr;
    QToolButton* macroButton_ = nullptr;
    QMenu* macroMenu_ = nullptr;

    bool controlsLocked_ = false;
    int dluBaseX_ = 7;
    int dluBaseY_ = 16;
    QRect splitterRect_;
    int splitterHeight_ = 3;
    int lowerAreaHeight_ = 0;
};

}  // namespace brimsel
