#include "app/brimsel_app.h"

#include <cstdlib>
#include <ctime>

#include "app/app_font.h"
#include "app/main_frame.h"
#include "app/signal_watcher.h"
#include "app/toolkit_translations.h"
#include "engine/encoder_image.h"

namespace brimsel {

CBrimselApp::CBrimselApp(int& argc, char** argv) : QApplication(argc, argv) {
    // The status-bar tips are drawn from rand().
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    settings_ = ComputeAppSettings();
    setApplicationName(QStringLiteral("Brimsel"));
    setApplicationVersion(QString::fromStdWString(settings_.version));
    // The launcher's id: the desktop ties windows, notices and the dock entry to it.
    setDesktopFileName(QStringLiteral("org.brimsel.Brimsel"));
    InstallToolkitTranslations(*this);
    UseChineseInterfaceFont();
}

CBrimselApp::~CBrimselApp() = default;

bool CBrimselApp::InitInstance() {
    ExtractEncoderImage(settings_.exeDir + "/ffmpeg");
    settings_.encoderPath = ResolveEncoderPath(settings_.exeDir);
    frame_ = std::make_unique<CMainFrame>(settings_);
    // The restored size the frame chose stays what un-maximising gives back.
    frame_->showMaximized();
    // Killed politely (logout, a closed terminal, Ctrl-C): close as the window's close box
    // does, so every encoder is ended and every worker joined before we go.
    signals_ = new CSignalWatcher(
        [this](int sig) {
            if (frame_) frame_->close();
            exit(128 + sig);
        },
        this);
    return true;
}

}  // namespace brimsel
