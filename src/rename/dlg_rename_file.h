#pragma once
// The batch rename window: a list of files, an old-name and a new-name rule, and the commands
// to preview, carry out and undo the renaming.
#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rename/rename_batch.h"

class QAction;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QToolBar;

namespace brimsel {

class CRenameFileList;

// Control and command numbers of the rename dialog, kept as objectName for tests.
namespace renamectl {
constexpr const char* kClose = "2";
constexpr const char* kExecute = "1007";
constexpr const char* kPreview = "1009";
constexpr const char* kFileList = "1040";
constexpr const char* kOldRule = "1041";
constexpr const char* kNewRule = "1042";
constexpr const char* kHelpText = "1043";
constexpr const char* kUndo = "1044";  // ours: undo the last execution
constexpr const char* kToolBar = "100";
constexpr int kAddFiles = 32815;
constexpr int kRemoveFiles = 32817;
constexpr int kClearFiles = 32818;
}  // namespace renamectl

class CDlgRenameFile : public QDialog {
    Q_OBJECT
public:
    // Files picked in the add-files dialog, in its order; empty when the user cancels.
    using PickFiles = std::function<QStringList(QWidget* parent)>;

    // Without pickFiles the system's file-open dialog is shown.
    explicit CDlgRenameFile(QWidget* parent = nullptr, PickFiles pickFiles = {});
    ~CDlgRenameFile() override;

    CRenameFileList* Files() const { return files_; }
    QTableView* FileList() const { return list_; }
    // The tool-bar action of command 32815, 32817 or 32818.
    QAction* ToolAction(int commandId) const;

    void AddFiles();
    void RemoveSelectedFiles();
    void ClearFiles();
    void PreviewNewNames();
    // Carries out what the last preview showed. When the rules or the list changed since (or
    // nothing was previewed), it previews first and asks before renaming anything.
    void ExecuteRename();
    void UndoRename();
    // Offers to put right a batch that a crash or a kill cut short (asked once, on opening).
    void OfferRecovery();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // What the rows and rules were when the preview was made, and what it computed.
    struct PreviewedPlan {
        QString oldRule;
        QString newRule;
        std::vector<std::pair<std::uint64_t, std::string>> rows;  // id and path of each row
        std::vector<RenameItem> items;
    };

    void CreateControls();
    std::vector<RenameItem> ComputeItems() const;
    PreviewedPlan CurrentPlanKey() const;
    bool PreviewIsCurrent() const;
    bool ConfirmPreviewedRename(size_t readyCount);
    // Adds rows for files that are not in the list (undo of an earlier session, recovery).
    int AppendResultRows(const std::vector<std::string>& paths);
    void UpdateUndoButton();

    PickFiles pickFiles_;
    CRenameFileList* files_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QTableView* list_ = nullptr;
    QLineEdit* oldRule_ = nullptr;
    QLineEdit* newRule_ = nullptr;
    QPlainTextEdit* helpText_ = nullptr;
    QPushButton* previewButton_ = nullptr;
    QPushButton* executeButton_ = nullptr;
    QPushButton* undoButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;

    // What undoes the last execution that renamed anything, and the id of each row of that
    // batch (the steps name rows by their index in the batch; the list may have changed since).
    RenameUndoRecord undo_;
    std::vector<std::uint64_t> undoRowIds_;
    bool undoFromEarlierSession_ = false;  // its rows are not in this list
    bool recoveryOffered_ = false;
    bool previewed_ = false;
    PreviewedPlan preview_;
};

// Runs a fresh rename dialog modally; nothing of it is kept afterwards.
void OpenRenameDialog(QWidget* parent);

}  // namespace brimsel
