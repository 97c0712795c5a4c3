/*
 * Makes names displayable by writing control characters visibly, for wide strings and for narrow
 * bytes bound for a terminal. EscapeForTerminal decodes UTF-8 with DecodeUtf8, copies valid
 * non-control sequences unchanged and escapes control code points through AppendEscape and
 * undecodable bytes as \xHH.
 */
#include "rename/rename_display.h"

#include <cstdio>

namespace brimsel {

namespace {

template <typename Out>
void AppendEscape(Out& out, unsigned c) {
    char buffer[8];
    switch (c) {
        case '\t': out.append({'\\', 't'}); return;
        case '\n': out.append({'\\', 'n'}); return;
        case '\r': out.append({'\\', 'r'}); return;
        default: break;
    }
    const int n = c < 0x80 ? std::snprintf(buffer, sizeof buffer, "\\x%02X", c)
                           : std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
    for (int i = 0; i < n; ++i) out.push_back(static_cast<typename Out::value_type>(buffer[i]));
}

// Length of the valid UTF-8 sequence at s[i] and its code point, or 0 when it is not valid.
size_t DecodeUtf8(std::string_view s, size_t i, unsigned& code) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned b0 = byte(i);
    if (b0 < 0x80) {
        code = b0;
        return 1;
    }
    // Lead bytes C0, C1 and F5 to FF give length 0, so they are never decoded.
    size_t len = b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3 : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    // The lead byte keeps 7 - len payload bits, e.g. mask 0x1F for a two-byte sequence.
    code = b0 & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    const unsigned minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, surrogates and values past U+10FFFF; C2 85 decodes to 0x85 and is
    // accepted.
    if (code < minimum[len] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

bool IsControlChar(wchar_t c) {
    const auto u = static_cast<unsigned long>(c);
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

bool HasControlChar(std::wstring_view text) {
    for (wchar_t c : text)
        if (IsControlChar(c)) return true;
    return false;
}

std::wstring EscapeControlChars(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (IsControlChar(c))
            AppendEscape(out, static_cast<unsigned>(c));
        else
            out.push_back(c);
    }
    return out;
}

std::string EscapeForTerminal(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned code = 0;
        const size_t len = DecodeUtf8(bytes, i, code);
        // An invalid byte is escaped alone and decoding resumes at the next byte, so one bad byte
        // never swallows the valid text after it.
        if (len == 0) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned char>(bytes[i]));
            out += buffer;
            ++i;
            continue;
        }
        if (IsControlChar(static_cast<wchar_t>(code)))
            AppendEscape(out, code);
        else
            out.append(bytes.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace brimsel
