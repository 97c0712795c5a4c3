#pragma once
// The short Chinese reason of a failed job, for the row's tooltip, the last log line and the
// command-line summary: from Brimsel's own checks, or read from the encoder's failure lines.
#include <string>
#include <vector>

namespace brimsel {

extern const wchar_t* const kReasonSameAsInput;        // "输出文件就是输入文件"
extern const wchar_t* const kReasonOtherInput;         // "输出文件是列表中另一个文件的输入文件"
extern const wchar_t* const kReasonSharedOutput;       // "另一个任务已在写入同一个输出文件"
extern const wchar_t* const kReasonOutputExists;       // "输出文件已存在"
extern const wchar_t* const kReasonNotFound;           // "文件或文件夹不存在"
extern const wchar_t* const kReasonPermissionDenied;   // "没有访问权限"
extern const wchar_t* const kReasonReadOnly;           // "文件系统只读"
extern const wchar_t* const kReasonDiskFull;           // "磁盘空间不足"
extern const wchar_t* const kReasonNoStream;           // "输入文件中没有可输出的音视频流"
extern const wchar_t* const kReasonFormatUnavailable;  // "此编码器不支持该输出格式或编码"
extern const wchar_t* const kReasonNotMedia;           // "不是音视频文件"
extern const wchar_t* const kReasonStopped;            // "用户已停止转换"
extern const wchar_t* const kReasonEncoderMissing;     // "ffmpeg不存在"
extern const wchar_t* const kReasonNoOutputWritten;    // "没有生成输出文件"
extern const wchar_t* const kReasonEncoderFailed;      // "编码器异常结束"

// The reason of a failed run from what the encoder printed (UTF-8 lines, oldest first; the
// "提示: " lines of Brimsel's own are skipped). Known failure lines map to a short reason;
// otherwise the encoder's last line that is no progress or statistics line, as it stands;
// empty when there is none.
std::wstring ReasonFromEncoderOutput(const std::vector<std::string>& lines);

// The reason for a system error number met by Brimsel itself (creating a folder, publishing).
std::wstring ReasonFromErrno(int error);

// "提示: <time> 失败原因：<reason>", the last log line of a failed job.
std::string ReasonLogLine(const std::wstring& reason);

}  // namespace brimsel
