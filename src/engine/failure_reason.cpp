/*
 * Turns a failed job into the short reason shown for it. Encoder output is matched against the
 * ordered substring rules of kRules and otherwise yields its newest meaningful line. A system
 * error number maps to a fixed reason or to the system's error text. ReasonLogLine wraps either
 * reason as the job's last log line.
 */
#include "engine/failure_reason.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/file.h"
#include "base/text.h"
#include "engine/convert_task.h"

namespace brimsel {

const wchar_t* const kReasonSameAsInput = L"输出文件就是输入文件";
const wchar_t* const kReasonOtherInput = L"输出文件是列表中另一个文件的输入文件";
const wchar_t* const kReasonSharedOutput = L"另一个任务已在写入同一个输出文件";
const wchar_t* const kReasonOutputExists = L"输出文件已存在";
const wchar_t* const kReasonNotFound = L"文件或文件夹不存在";
const wchar_t* const kReasonPermissionDenied = L"没有访问权限";
const wchar_t* const kReasonReadOnly = L"文件系统只读";
const wchar_t* const kReasonDiskFull = L"磁盘空间不足";
const wchar_t* const kReasonNoStream = L"输入文件中没有可输出的音视频流";
const wchar_t* const kReasonFormatUnavailable = L"此编码器不支持该输出格式或编码";
const wchar_t* const kReasonNotMedia = L"不是音视频文件";
const wchar_t* const kReasonStopped = L"用户已停止转换";
const wchar_t* const kReasonEncoderMissing = L"ffmpeg不存在";
const wchar_t* const kReasonNoOutputWritten = L"没有生成输出文件";
const wchar_t* const kReasonEncoderFailed = L"编码器异常结束";

namespace {

struct ReasonRule {
    std::string_view part;  // a piece of one of the encoder's lines
    // Address of one of the reason constants above; a matching rule hands back the text it points
    // to.
    const wchar_t* const* reason;
};

// Earlier rules win: a run that failed for several reasons names the one the user can act on
// ("same as Input" rather than the generic line that follows it). Each part is taken from the
// encoder's own lines, as printed by release 5.1 and later.
const ReasonRule kRules[] = {
    {"same as Input #", &kReasonSameAsInput},
    {"cannot edit existing files in-place", &kReasonSameAsInput},
    {"does not contain any stream", &kReasonNoStream},
    {"Unable to find a suitable output format", &kReasonFormatUnavailable},
    {"is not a suitable output format", &kReasonFormatUnavailable},
    {"Unknown encoder", &kReasonFormatUnavailable},
    {"Automatic encoder selection failed", &kReasonFormatUnavailable},
    {"Could not write header for output file", &kReasonFormatUnavailable},
    {"No space left on device", &kReasonDiskFull},
    {"Disk quota exceeded", &kReasonDiskFull},
    {"File too large", &kReasonDiskFull},
    {"Read-only file system", &kReasonReadOnly},
    {"Permission denied", &kReasonPermissionDenied},
    {"Operation not permitted", &kReasonPermissionDenied},
    {"Invalid data found when processing input", &kReasonNotMedia},
    {"No such file or directory", &kReasonNotFound},
    {"Not a directory", &kReasonNotFound},
    {"already exists. Overwrite?", &kReasonOutputExists},
    {"Not overwriting - exiting", &kReasonOutputExists},
};

// A line with Brimsel's own prefix is never taken as the encoder's words, neither by a rule nor as
// the fallback line.
bool IsOwnLine(std::string_view line) { return line.starts_with("提示: "); }

// Progress and statistics lines say nothing about a failure.
bool IsReportLine(std::string_view line) {
    // A progress line needs both size= and time=, and a statistics line both video: and audio:;
    // one of a pair alone does not exclude a line.
    return (line.find("size=") != std::string_view::npos && line.find("time=") != std::string_view::npos) ||
           (line.find("video:") != std::string_view::npos && line.find("audio:") != std::string_view::npos);
}

}  // namespace

std::wstring ReasonFromEncoderOutput(const std::vector<std::string>& lines) {
    // Rules are the outer loop, so rule order decides over line order. With "out.mp4: Permission
    // denied" followed by "No such file or directory", the result is the permission reason even
    // though the newer line says not found.
    for (const ReasonRule& rule : kRules) {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (!IsOwnLine(*it) && it->find(rule.part) != std::string::npos) return *rule.reason;
        }
    }
    // No rule matched. With "size=1kB time=00:00:01" followed by "Conversion failed!", the result
    // is the trimmed text "Conversion failed!", widened from the encoder's bytes.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string line = *it;
        nek_cppbase::TrimChars(line, " \r\n\t");
        if (line.empty() || IsOwnLine(line) || IsReportLine(line)) continue;
        return nek_cppbase::AnsiToWide(line);
    }
    // Empty when there are no lines, or when each one is blank, Brimsel's own or a report line.
    return {};
}

std::wstring ReasonFromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return kReasonNotFound;
        case EACCES:
        case EPERM: return kReasonPermissionDenied;
        case EROFS: return kReasonReadOnly;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return kReasonDiskFull;
        case EEXIST: return kReasonOutputExists;
        default: break;
    }
    // LastErrorText takes no code, so the given one is put into errno first.
    errno = error;
    return nek_cppbase::AnsiToWide(nek_cppbase::LastErrorText());
}

std::string ReasonLogLine(const std::wstring& reason) {
    return MakeLogLine(nek_cppbase::WideToAnsi(L" 失败原因：" + reason));
}

}  // namespace brimsel
