/*
 * Defines the status-column and log texts declared in the header, and builds Brimsel's own log
 * lines by prefixing a local time stamp to narrow text.
 */
#include "engine/convert_task.h"

#include <ctime>

#include "base/date_time.h"
#include "base/text.h"

namespace brimsel {

const wchar_t* const kStatusQueued = L"排队中...";
const wchar_t* const kStatusStarted = L"已启动...";
const wchar_t* const kStatusSucceeded = L"成功完成";
const wchar_t* const kStatusFailed = L"错误";
const wchar_t* const kStatusQueueStopped = L"停止排队";
const wchar_t* const kStatusFileError = L"文件错误";

const wchar_t* const kLogQueued = L" 转换排队中...";
const wchar_t* const kLogStarted = L" 转换已开始...";
const wchar_t* const kLogCommandLine = L" 转换命令行: ";
const wchar_t* const kLogEncoderMissing = L" ffmpeg不存在";
const wchar_t* const kLogNotMedia = L" 文件类型错误：可能是非音视频文件。";
const wchar_t* const kLogSucceeded = L" 转换已成功完成";
const wchar_t* const kLogFailed = L" 转换错误，已终止";
const wchar_t* const kLogUserStopped = L" 用户已停止转换.";
const wchar_t* const kLogCommandTooLong = L" 转换命令行过长，无法启动编码器";
const wchar_t* const kLogProbeCrashed = L" 读取媒体信息失败：媒体信息分析程序意外退出";
const wchar_t* const kLogProbeTimedOut = L" 读取媒体信息超时，已放弃";

// The time is read with std::time at the moment of the call, so each line records when it was
// made, not when the event started.
std::string MakeLogLine(const std::string& narrowText) {
    return "提示: " + nek_cppbase::FormatLocalTime(std::time(nullptr), "YYYY-MM-DD hh:mm:ss") + narrowText;
}

// The wide overload converts with WideToAnsi and then delegates, so both overloads produce the
// same format.
std::string MakeLogLine(const wchar_t* text) { return MakeLogLine(nek_cppbase::WideToAnsi(text)); }

}  // namespace brimsel
