/*
 * Turns the program's arguments into help and version flags, a list of paths, and at most one
 * error naming the first unknown option.
 */
#include "app/app_command_line.h"

namespace brimsel {

const char* const kAppUsage =
    "用法: brimsel [文件或目录...]\n"
    "\n"
    "  文件或目录      启动后添加到文件列表中（目录添加其中全部子目录的文件）\n"
    "  -h, --help      显示本帮助\n"
    "  --version       显示版本\n"
    "\n"
    "不打开窗口的批量转换请使用 brimsel-cli。\n";

AppCommandLine ParseAppCommandLine(const std::vector<std::string>& args) {
    AppCommandLine parsed;
    bool onlyPaths = false;
    for (const std::string& a : args) {
        // A lone "-" and everything after "--" count as paths, and empty arguments are dropped.
        // For {"-x", "-y"} only -x is reported, because the error is set once.
        if (onlyPaths || a.empty() || a[0] != '-' || a == "-") {
            if (!a.empty()) parsed.paths.push_back(a);
        } else if (a == "--") {
            onlyPaths = true;
        } else if (a == "-h" || a == "--help") {
            parsed.showHelp = true;
        } else if (a == "--version") {
            parsed.showVersion = true;
        } else if (parsed.error.empty()) {
            parsed.error = "未知的选项: " + a;
        }
    }
    return parsed;
}

}  // namespace brimsel
