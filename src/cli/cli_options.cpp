/*
 * Turns convert mode's argument list into CliOptions, one argument at a time, and returns the
 * first error as text to print. Options that take a value read the next argument through a lambda
 * that moves the shared loop index forward. Any argument not starting with '-' is a path, and so
 * is a lone "-" or anything after "--". After the loop, help and version skip the remaining
 * checks, and the rules that tie options together are checked.
 */
#include "cli/cli_options.h"

#include <charconv>

#include "base/text.h"
#include "engine/targets.h"

namespace brimsel {

const char* const kCliUsage =
    "用法: brimsel-cli [-t 目标] [--template 命令行] [-o 输出目录] [-r] [-j 线程数] [--log FAILED|ALL]\n"
    "                   [--plan] [--mirror] [--shard I/N] [--skip-existing] [--json] 路径...\n"
    "      brimsel-cli rename --old 规则 --new 规则 [--dry-run] 文件...\n"
    "\n"
    "  -t 目标         转换目标：序号 0-21 或扩展名（如 mp3、mkv），默认 0（mp3）\n"
    "  --template 文本 自定义命令行（宏：<InFileDir> <InFilePre> <InFileExt> <OutDir> <OutFileExt>）\n"
    "  -o 输出目录     不存在时自动创建；默认写在每个输入文件所在的目录\n"
    "  -r              对目录递归添加全部子目录中的文件（默认只添加一层）\n"
    "  -j 线程数       同时转换的线程数，默认为 CPU 个数减 1\n"
    "  --log FAILED|ALL 结束后输出失败（或全部）任务的日志\n"
    "  --plan          只列出每个文件的输出文件和发现的问题，不转换、不写任何文件\n"
    "  --mirror        （需要 -r 和 -o）输出保持输入目录的层次结构\n"
    "  --shard I/N     只处理第 I 份（共 N 份），供多台机器分担同一批文件\n"
    "  --skip-existing 输出文件已存在的文件不再转换（计为跳过）\n"
    "  --json          以每行一个 JSON 对象输出事件，代替进度显示\n"
    "  路径            文件或目录\n";

namespace {

// Succeeds only when the whole text is a number within int range. "12" gives 12. "12x" stops
// early, so ptr != end. An empty text or an overflow gives a non-zero errc.
bool ParseInt(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

}  // namespace

std::string ParseCliOptions(const std::vector<std::string>& args, CliOptions& options) {
    bool onlyPaths = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the option and advances i past it, so the loop's ++i then lands
        // on the argument after that. At the end of args it returns false, and the caller returns
        // its own error.
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        // A second "--" once onlyPaths is set also becomes a path. So does a file named like an
        // option, as in "-- -r".
        if (onlyPaths || a.empty() || a[0] != '-' || a == "-") {
            options.paths.push_back(a);
        } else if (a == "--") {
            onlyPaths = true;
        } else if (a == "-h" || a == "--help") {
            options.showHelp = true;
        } else if (a == "--version") {
            options.showVersion = true;
        } else if (a == "-r") {
            options.recursive = true;
        } else if (a == "-t") {
            if (!value(v)) return "-t 需要一个转换目标";
            options.target = FindTarget(nek_cppbase::AnsiToWide(v));
            if (options.target < 0) return "未知的转换目标: " + v;
        } else if (a == "--template") {
            if (!value(v)) return "--template 需要一个命令行";
            options.commandTemplate = nek_cppbase::AnsiToWide(v);
            if (!IsValidTemplate(options.commandTemplate)) return "命令行存在错误";
        } else if (a == "-o") {
            if (!value(v) || v.empty()) return "-o 需要一个输出目录";
            options.outputDir = v;
        } else if (a == "-j") {
            // The range check also rejects "0" and negative numbers that parse. The 0 default
            // therefore comes only from leaving -j out.
            if (!value(v) || !ParseInt(v, options.workers) || options.workers < 1 || options.workers > 256)
                return "-j 需要 1 到 256 之间的线程数";
        } else if (a == "--plan") {
            options.plan = true;
        } else if (a == "--mirror") {
            options.mirror = true;
        } else if (a == "--skip-existing") {
            options.skipExisting = true;
        } else if (a == "--json") {
            options.json = true;
        } else if (a == "--shard") {
            if (!value(v) || !ParseShard(v, options.shard)) return "--shard 需要 I/N（1 ≤ I ≤ N）";
            options.sharded = true;
        } else if (a == "--log") {
            if (!value(v)) return "--log 需要 FAILED 或 ALL";
            // Only these exact spellings are accepted, so "Failed" is refused.
            if (v == "FAILED" || v == "failed")
                options.log = LogMode::Failed;
            else if (v == "ALL" || v == "all")
                options.log = LogMode::All;
            else
                return "--log 需要 FAILED 或 ALL";
        } else {
            // Reached by every other argument starting with '-', including a cluster such as
            // "-rj".
            return "未知的选项: " + a;
        }
    }
    // Arguments before -h are still checked. "-j 0 --help" fails at -j, but "--help" alone needs
    // no paths.
    if (options.showHelp || options.showVersion) return {};
    if (options.paths.empty()) return "没有指定要转换的文件";
    // With neither -o nor -r, the missing -o is reported first.
    if (options.mirror && options.outputDir.empty()) return "--mirror 需要 -o 输出目录";
    if (options.mirror && !options.recursive) return "--mirror 需要 -r";
    return {};
}

}  // namespace brimsel
