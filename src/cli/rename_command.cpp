#include "cli/rename_command.h"

#include "base/text.h"
#include "rename/rename_batch.h"
#include "rename/rename_rule.h"

namespace brimsel {

const char* const kRenameUsage =
    "用法: brimsel-cli rename --old 规则 --new 规则 [--dry-run] 文件...\n"
    "\n"
    "  --old 规则   旧文件名匹配规则，例如 <1:N{1,2}>xy<2:N{1,2}>.<3:N{1,2}><4:^N{0,1}><5:X{0,}>\n"
    "  --new 规则   改名后的新文件名，例如 <1:0{2}>_2022<2:0{2}><3:0{2}>_<Q:0{3}>_<4:><5:>\n"
    "  --dry-run    只显示新文件名，不改名\n"
    "  文件         要改名的文件；<Q> 是文件在命令行上的序号（从 1 开始）\n";

namespace {

// The parser's message for a rule that does not parse, or empty when it parses.
std::string RuleProblem(const std::string& text) {
    const std::wstring wide = nek_cppbase::AnsiToWide(text);
    RenameRule rule;
    RenameError error;
    if (ParseRenameRule(wide.c_str(), rule, &error) == 0) return {};
    // A malformed quantifier is reported on the failing element, the last one.
    if (error.code == 0 && !rule.empty()) error = rule.back().error;
    return nek_cppbase::WideToAnsi(error.message);
}

int UsageError(std::ostream& err, const std::string& message) {
    err << "brimsel-cli rename: " << message << "\n\n" << kRenameUsage;
    return 2;
}

}  // namespace

int RunRenameCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string oldRule, newRule;
    bool haveOld = false, haveNew = false, dryRun = false, onlyFiles = false;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (onlyFiles || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
        } else if (a == "--") {
            onlyFiles = true;
        } else if (a == "-h" || a == "--help") {
            out << kRenameUsage;
            return 0;
        } else if (a == "--dry-run") {
            dryRun = true;
        } else if (a == "--old" || a == "--new") {
            if (i + 1 >= args.size()) return UsageError(err, a + " 需要一个规则");
            (a == "--old" ? oldRule : newRule) = args[++i];
            (a == "--old" ? haveOld : haveNew) = true;
        } else if (a.rfind("--old=", 0) == 0) {
            oldRule = a.substr(6);
            haveOld = true;
        } else if (a.rfind("--new=", 0) == 0) {
            newRule = a.substr(6);
            haveNew = true;
        } else {
            return UsageError(err, "未知的选项: " + a);
        }
    }
    if (!haveOld) return UsageError(err, "缺少 --old 旧文件名匹配规则");
    if (!haveNew) return UsageError(err, "缺少 --new 新文件名规则");
    if (std::string problem = RuleProblem(oldRule); !problem.empty())
        return UsageError(err, "--old: " + problem);
    if (std::string problem = RuleProblem(newRule); !problem.empty())
        return UsageError(err, "--new: " + problem);
    if (files.empty()) return UsageError(err, "没有指定要改名的文件");

    const std::vector<RenameItem> items = ComputeRenameItems(
        files, nek_cppbase::AnsiToWide(oldRule), nek_cppbase::AnsiToWide(newRule));
    std::vector<RenameRowResult> results;
    if (dryRun) {
        results = PlanRenames(items);
    } else {
        results = ExecuteRenames(items).rows;
    }
    const RenameState success = dryRun ? RenameState::Ready : RenameState::Renamed;
    int status = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i].state == success) {
            out << files[i] << " → " << nek_cppbase::WideToAnsi(items[i].newName) << '\n';
        } else {
            out << files[i] << ": " << nek_cppbase::WideToAnsi(results[i].status) << '\n';
            status = 1;
        }
    }
    out.flush();
    return status;
}

}  // namespace brimsel
