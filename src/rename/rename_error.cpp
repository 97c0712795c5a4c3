#include "rename/rename_error.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

namespace brimsel {

const wchar_t* const kMsgRuleFormat = L"旧文件名匹配规则格式错误";
const wchar_t* const kMsgQuantifierFormat = L"匹配规则格式错误";
const wchar_t* const kMsgNoMatch = L"文件名与规则不匹配";
const wchar_t* const kMsgNotFound = L"%ls not found";
const wchar_t* const kMsgFillTooWide = L"填充宽度过大";

void SetRenameError(RenameError* error, int code, const wchar_t* format, ...) {
    if (!error) return;
    error->code = code;
    error->message.clear();
    if (!format) return;
    // vswprintf only says "too small" (-1), never how much it needs, so grow until it fits.
    // An encoding failure also gives -1; the bound keeps that from looping forever.
    constexpr size_t kLimit = size_t{1} << 26;
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list args;
        va_start(args, format);
        int written = std::vswprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (written >= 0) {
            error->message.assign(buffer.data(), static_cast<size_t>(written));
            return;
        }
        if (buffer.size() >= kLimit) {
            error->message = format;
            return;
        }
        buffer.resize(buffer.size() * 4);
    }
}

}  // namespace brimsel
