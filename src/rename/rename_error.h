#pragma once
// The failure report of the rename engine and its texts.
#include <string>

namespace brimsel {

// Callers start it at {0, ""} and pass it by pointer; null means "results only".
struct RenameError {
    int code = 0;
    std::wstring message;
};

// Overwrites both fields with code and the printf-style text (wide format: "%ls" for a
// wide string), however long. Does nothing when error is null.
void SetRenameError(RenameError* error, int code, const wchar_t* format, ...);

extern const wchar_t* const kMsgRuleFormat;        // "旧文件名匹配规则格式错误"
extern const wchar_t* const kMsgQuantifierFormat;  // "匹配规则格式错误"
extern const wchar_t* const kMsgNoMatch;           // "文件名与规则不匹配"
extern const wchar_t* const kMsgNotFound;          // "%ls not found"
extern const wchar_t* const kMsgFillTooWide;       // "填充宽度过大"

}  // namespace brimsel
