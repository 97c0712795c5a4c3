#pragma once
// Brimsel's only top-level window: ribbon, main view, status bar with tips.
#include <QMainWindow>
#include <QStringList>

#include "engine/app_settings.h"
#include "engine/batch_progress.h"

class QLabel;
class QTimer;

namespace brimsel {

class CBrimselView;
class CDesktopSession;
class CNekRibbonBar;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(const AppSettings& settings, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CBrimselView* View() const { return view_; }
    CNekRibbonBar* Ribbon() const { return ribbon_; }
    const QStringList& Tips() const { return tips_; }
    // The text of the status bar's message pane (not a passing command prompt).
    QString PaneText() const;
    // One tick of the one-second tip timer.
    void OnTipTimer();

    // The un-maximised size: the form as designed under the ribbon, above the status bar,
    // within the screen; and the size below which the ribbon's buttons would overlap.
    QSize RestoredSize() const;
    QSize SmallestSize() const;

    // The batch field at the right of the status bar; empty and hidden between batches.
    QLabel* BatchField() const { return batchField_; }
    // Looks at the jobs once: updates the batch field, the launcher, the sleep lock and,
    // at the batch's end, the notice. Runs every second and after each command.
    void UpdateBatchStatus();
    // Replaces the desktop connection (tests use a private bus); the frame takes ownership.
    void SetDesktopSession(CDesktopSession* session);
    // Adds files and folders named on the command line as the add commands would.
    void AddCommandLinePaths(const QStringList& paths);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void OnCommand(int commandId);
    void UpdateCommandStates();
    void SetPaneText(const QString& text);

    CNekRibbonBar* ribbon_ = nullptr;
    CBrimselView* view_ = nullptr;
    QLabel* pane_ = nullptr;
    QTimer* tipTimer_ = nullptr;
    QStringList tips_;
    int tipTicks_ = 0;
    QLabel* batchField_ = nullptr;
    BatchProgress batch_;
    CDesktopSession* desktop_ = nullptr;
};

}  // namespace brimsel
