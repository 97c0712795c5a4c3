#pragma once
// The application object: process-wide settings and the start-up sequence.
#include <QApplication>
#include <memory>

#include "engine/app_settings.h"

namespace brimsel {

class CMainFrame;
class CSignalWatcher;

class CBrimselApp : public QApplication {
    Q_OBJECT
public:
    // Computes the settings; the command line is not looked at.
    CBrimselApp(int& argc, char** argv);
    ~CBrimselApp() override;

    // Restores the encoder next to the executable, fixes the encoder path and
    // shows the main window maximised. False when start-up must end.
    bool InitInstance();

    const AppSettings& Settings() const { return settings_; }
    CMainFrame* MainFrame() const { return frame_.get(); }

private:
    AppSettings settings_;
    std::unique_ptr<CMainFrame> frame_;
    CSignalWatcher* signals_ = nullptr;
};

}  // namespace brimsel
