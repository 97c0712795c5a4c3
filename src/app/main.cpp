// brimsel: the desktop batch converter.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_command_line.h"
#include "app/brimsel_app.h"
#include "app/main_frame.h"
#include "base/text.h"

int main(int argc, char** argv) {
    // --help and --version answer without a display, so they are read before the toolkit starts.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("brimsel %s\n",
                        nek_cppbase::WideToAnsi(brimsel::ComputeAppSettings().version).c_str());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(brimsel::kAppUsage, stdout);
            return 0;
        }
    }
    brimsel::CBrimselApp app(argc, argv);
    // The toolkit has taken its own options (-platform, -style, …); the rest is ours.
    std::vector<std::string> args;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) args.push_back(arguments[i].toStdString());
    const brimsel::AppCommandLine commandLine = brimsel::ParseAppCommandLine(args);
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "brimsel: %s\n\n%s", commandLine.error.c_str(), brimsel::kAppUsage);
        return 2;
    }
    if (!app.InitInstance()) return 1;
    QStringList paths;
    for (const std::string& path : commandLine.paths) paths << QString::fromStdString(path);
    if (!paths.isEmpty()) app.MainFrame()->AddCommandLinePaths(paths);
    return app.exec();
}
