#pragma once
// The help window: an independent top-level window with its own menu bar, showing
// the built-in help page. Every help command opens a new one.
#include <QMainWindow>
#include <functional>

class QAction;

namespace brimsel {

class CDlgShowHtmlHelp;

// Ends the whole program the way closing the main window does: every top-level window is
// asked to close, so the main window stops and joins its workers before the program ends.
void ExitWholeProgram();

class CMyHelpFrame : public QMainWindow {
    Q_OBJECT
public:
    // exitProgram runs on "退出(&X)"; the program normally passes ExitWholeProgram.
    explicit CMyHelpFrame(std::function<void()> exitProgram = ExitWholeProgram);
    ~CMyHelpFrame() override;

    QAction* ExitAction() const { return exitAction_; }
    CDlgShowHtmlHelp* Page() const { return page_; }

    // Shows the window with its frame's top-left corner at pos and its outer size, frame
    // included, at outer. The frame's size is known once a window manager has framed it.
    void ShowFramed(const QPoint& pos, const QSize& outer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitOuterSize();

    QSize pendingOuter_;
    std::function<void()> exitProgram_;
    QAction* exitAction_ = nullptr;
    CDlgShowHtmlHelp* page_ = nullptr;
};

// The help command (32778): opens a new help window at (300, 200), 900 × 600 with its frame, and returns
// it. The window deletes itself when it is closed.
CMyHelpFrame* OpenHelpWindow(std::function<void()> exitProgram = ExitWholeProgram);

}  // namespace brimsel
