#include "app/brimsel_app.h"

#include <cstdlib>
#include <ctime>

#include "app/app_font.h"
#include "app/main_frame.h"
#include "engine/encoder_image.h"

namespace brimsel {

CBrimselApp::CBrimselApp(int& argc, char** argv) : QApplication(argc, argv) {
    // The status-bar tips are drawn from rand().
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    settings_ = ComputeAppSettings();
    setApplicationName(QStringLiteral("Brimsel"));
    setApplicationVersion(QString::fromStdWString(settings_.version));
    UseChineseInterfaceFont();
}

CBrimselApp::~CBrimselApp() = default;

bool CBrimselApp::InitInstance() {
    ExtractEncoderImage(settings_.exeDir + "/ffmpeg");
    settings_.encoderPath = ResolveEncoderPath(settings_.exeDir);
    frame_ = std::make_unique<CMainFrame>(settings_);
    frame_->showMaximized();
    return true;
}

}  // namespace brimsel
