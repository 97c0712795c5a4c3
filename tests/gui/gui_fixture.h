#pragma once
// A main window on the real encoder, with the view's dialogs answered by the test.
#include <QAbstractItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_frame.h"
#include "app/ribbon_bar.h"
#include "support/test_support.h"
#include "view/brimsel_view.h"
#include "view/control_ids.h"
#include "view/file_list_model.h"
#include "view/file_list_view.h"

namespace brimsel::test {

// Processes events until pred holds or timeoutMs passes; returns pred().
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs);

// Encoder children of this process that are still alive.
int LiveEncoderChildren();

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the main window (e.g. for a different worker count).
    void OpenFrame(int threadCount);

    CBrimselView* view() const { return frame->View(); }
    CFileListModel* model() const { return view()->Model(); }
    CFileListView* list() const { return view()->FileList(); }
    QLineEdit* commandLine() const { return view()->findChild<QLineEdit*>(ctl::kCommandLine); }
    QLineEdit* outputDir() const { return view()->findChild<QLineEdit*>(ctl::kOutputDir); }
    QLineEdit* preview() const { return view()->findChild<QLineEdit*>(ctl::kPreview); }
    QPushButton* browse() const { return view()->findChild<QPushButton*>(ctl::kBrowse); }
    QComboBox* targets() const { return view()->findChild<QComboBox*>(ctl::kTargetList); }
    QToolButton* ribbonButton(int id) const { return frame->Ribbon()->Button(id); }

    // Clicks a ribbon button the way a user does.
    void Click(int commandId);
    // Adds files through the add-files button.
    void AddThroughDialog(const std::vector<std::string>& paths);
    // Selects exactly these rows with mouse clicks (Ctrl for the second and later).
    void SelectRows(const std::vector<int>& rows);
    // Types text into the command-line edit, replacing what is there.
    void TypeCommandLine(const QString& text);

    QString Cell(int row, int column) const { return model()->Text(row, column); }
    bool AllRows(int column, const QString& text) const;
    bool AllDurationsShown() const;
    bool ControlsLockedNow() const;

    std::unique_ptr<TempDir> dir;
    std::unique_ptr<CMainFrame> frame;
    QStringList nextPickedFiles;
    std::optional<QString> nextPickedFolder;
    QStringList messages;
    // Every status text each row showed, in order (row index at the time).
    std::map<int, QStringList> statusHistory;
    std::string encoderPath;
};

}  // namespace brimsel::test
