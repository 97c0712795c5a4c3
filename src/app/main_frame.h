#pragma once
// Brimsel's only top-level window: ribbon, main view, status bar with tips.
#include <QMainWindow>
#include <QStringList>

#include "engine/app_settings.h"

class QLabel;
class QTimer;

namespace brimsel {

class CBrimselView;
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
};

}  // namespace brimsel
