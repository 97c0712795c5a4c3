#pragma once
// One row of the file list and its conversion job.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/job_log.h"

namespace brimsel {

enum ProbeState : int32_t { NotProbed = 0, Probing = 1, Probed = 2, ProbeFailed = 3 };
enum TaskState : int32_t { Queued = 0, Running = 1, Succeeded = 2, Failed = 3, QueueStopped = 4 };

struct ConvertTask {
    int32_t id = -1;
    std::wstring inputPath;
    std::wstring commandTemplate;  // copied when queued
    std::wstring outputDir;        // copied when queued; may be empty
    std::wstring outputExt;        // copied when queued
    std::wstring commandLine;      // expansion of the last conversion run
    int32_t convertRequested = 0;  // 1 for good after the first start
    int32_t probeState = NotProbed;
    int32_t convertState = 0;      // TaskState; meaningful once convertRequested is 1
    std::wstring durationText;     // hh:mm:ss.ff as the encoder printed it
    std::wstring progressText;     // e.g. "12.3%" or "100%"
    // Narrow (UTF-8) lines, oldest first, bounded. In a posted notification: only the lines
    // that are new since the job's previous notification (JobLog::TakeNew).
    JobLog logLines;
    std::wstring failureReason;    // short reason of a failed probe or run; empty otherwise
};

// Texts of the status column.
extern const wchar_t* const kStatusQueued;        // "排队中..."
extern const wchar_t* const kStatusStarted;       // "已启动..."
extern const wchar_t* const kStatusSucceeded;     // "成功完成"
extern const wchar_t* const kStatusFailed;        // "错误"
extern const wchar_t* const kStatusQueueStopped;  // "停止排队"
extern const wchar_t* const kStatusFileError;     // "文件错误"

// Texts that follow the time stamp of Brimsel's own log lines.
extern const wchar_t* const kLogQueued;           // " 转换排队中..."
extern const wchar_t* const kLogStarted;          // " 转换已开始..."
extern const wchar_t* const kLogCommandLine;      // " 转换命令行: "
extern const wchar_t* const kLogEncoderMissing;   // " ffmpeg不存在"
extern const wchar_t* const kLogNotMedia;         // " 文件类型错误：可能是非音视频文件。"
extern const wchar_t* const kLogSucceeded;        // " 转换已成功完成"
extern const wchar_t* const kLogFailed;           // " 转换错误，已终止"
extern const wchar_t* const kLogUserStopped;      // " 用户已停止转换."
extern const wchar_t* const kLogCommandTooLong;   // " 转换命令行过长，无法启动编码器"
extern const wchar_t* const kLogProbeCrashed;     // " 读取媒体信息失败：媒体信息分析程序意外退出"
extern const wchar_t* const kLogProbeTimedOut;    // " 读取媒体信息超时，已放弃"

// "提示: " + local time "YYYY-MM-DD hh:mm:ss" + text, in the narrow encoding.
std::string MakeLogLine(const wchar_t* text);
std::string MakeLogLine(const std::string& narrowText);

}  // namespace brimsel
