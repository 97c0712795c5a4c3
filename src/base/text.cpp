/*
 * Implements byte-level search, split and trim, printf formatting into std::string, and conversion
 * between UTF-8 narrow text and wide text. FindSubstring drives SplitString, and FormatString
 * wraps FormatStringV, which retries vsnprintf with larger heap buffers. DecodeUtf8 is shared by
 * AnsiToWide and Utf8ToAnsi. AnsiToWide maps each undecodable byte to U+DC80..U+DCFF so that
 * WideToAnsi can write that same byte back. SplitDirAndName sends both string widths through one
 * template that builds both parts before assigning them.
 */
#include "base/text.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

namespace nek_cppbase {

std::string::size_type FindSubstring(const char* text, const char* part)
{
    if (text == nullptr || part == nullptr) {
        return npos;
    }
    // Naive scan: at each start position, part is compared byte by byte. If text's NUL is reached
    // while part still has bytes, the two differ and the inner loop stops, so reading never goes
    // past the end of text.
    for (std::string::size_type pos = 0; text[pos] != '\0'; ++pos) {
        std::string::size_type i = 0;
        while (part[i] != '\0' && text[pos + i] == part[i]) {
            ++i;
        }
        if (part[i] == '\0') {
            return pos;
        }
    }
    return npos;
}

int32_t SplitString(std::vector<std::string>& list, const char* text, const char* delimiter)
{
    if (text == nullptr) {
        text = "";
    }
    // An empty delimiter would match at every position and never advance.
    if (delimiter == nullptr || delimiter[0] == '\0') {
        list.emplace_back(text);
        return 1;
    }
    const std::size_t delimiterLength = std::strlen(delimiter);
    int32_t count = 0;
    const char* rest = text;
    // Example: text "a,,b" with delimiter "," appends "a" and then "" (count 2), then finds no
    // more delimiters, appends "b" and returns 3.
    for (;;) {
        const std::string::size_type found = FindSubstring(rest, delimiter);
        if (found == npos) {
            list.emplace_back(rest);
            return count + 1;
        }
        list.emplace_back(rest, found);
        ++count;
        // Skip past the delimiter so the next search starts after it. A trailing delimiter leaves
        // rest at the NUL, which appends one final empty part.
        rest += found + delimiterLength;
    }
}

void TrimChars(std::string& text, const char* set)
{
    if (set == nullptr || set[0] == '\0' || text.empty()) {
        return;
    }
    // One flag per byte value. The cast to unsigned char keeps bytes 0x80..0xFF from indexing with
    // negative values.
    std::array<bool, 256> marked{};
    for (const char* p = set; *p != '\0'; ++p) {
        marked[static_cast<unsigned char>(*p)] = true;
    }
    std::string::size_type first = 0;
    while (first < text.size() && marked[static_cast<unsigned char>(text[first])]) {
        ++first;
    }
    // Every byte is in set, so the text is cleared here. The backward scan below relies on at
    // least one unmarked byte to stop it.
    if (first == text.size()) {
        text.clear();
        return;
    }
    std::string::size_type last = text.size() - 1;
    while (marked[static_cast<unsigned char>(text[last])]) {
        --last;
    }
    // The tail is erased first so that last stays a valid index; erasing the head first would
    // shift it.
    text.erase(last + 1);
    text.erase(0, first);
}

namespace {

// A negative vsnprintf result means a formatting error, not a short buffer; growing is kept
// for runtimes that report truncation that way, but never beyond this.
constexpr std::size_t kMaxErrorBuffer = 64u * 1024u * 1024u;

}  // namespace

std::string FormatStringV(const char* format, va_list args)
{
    if (format == nullptr) {
        return {};
    }
    // First try a 1024-byte stack buffer. Each vsnprintf call gets its own va_copy because a
    // va_list can be consumed only once, which keeps args usable for the retries.
    std::array<char, 1024> stackBuffer;
    va_list attempt;
    va_copy(attempt, args);
    int length = std::vsnprintf(stackBuffer.data(), stackBuffer.size(), format, attempt);
    va_end(attempt);
    if (length >= 0 && static_cast<std::size_t>(length) < stackBuffer.size()) {
        return std::string(stackBuffer.data(), static_cast<std::size_t>(length));
    }

    std::size_t size = stackBuffer.size();
    std::unique_ptr<char[]> buffer;
    for (;;) {
        // A non-negative length is the exact size needed, so one more attempt with length + 1
        // bytes fits. A negative result triples the size instead (1024, 3072, 9216, and so on)
        // until another step would pass kMaxErrorBuffer.
        if (length >= 0) {
            size = static_cast<std::size_t>(length) + 1;
        } else if (size > kMaxErrorBuffer / 3) {
            // Give back what the last attempt managed to write.
            const char* text = buffer ? buffer.get() : stackBuffer.data();
            return std::string(text, strnlen(text, size - 1));
        } else {
            size *= 3;
        }
        buffer.reset(new char[size]);
        // Both ends are set to NUL so that strnlen on a failed attempt finds an end even if
        // vsnprintf wrote nothing.
        buffer[0] = '\0';
        buffer[size - 1] = '\0';
        va_copy(attempt, args);
        length = std::vsnprintf(buffer.get(), size, format, attempt);
        va_end(attempt);
        if (length >= 0 && static_cast<std::size_t>(length) < size) {
            return std::string(buffer.get(), static_cast<std::size_t>(length));
        }
    }
}

std::string& FormatString(std::string& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Formatting into a temporary before assigning lets out also appear among the arguments, since
    // it is read before being overwritten.
    std::string text = FormatStringV(format, args);
    va_end(args);
    out = std::move(text);
    return out;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kIllFormed = 0xFFFFFFFF;
constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

std::string_view UpToNul(std::string_view text)
{
    const void* nul = std::memchr(text.data(), '\0', text.size());
    if (nul == nullptr) {
        return text;
    }
    return text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
}

// Decodes one UTF-8 sequence at s[0..n). An ill-formed sequence yields kIllFormed and consumes
// its longest valid prefix (at least one byte): the usual "maximal subpart" replacement, one
// U+FFFD per such piece.
char32_t DecodeUtf8(const unsigned char* s, std::size_t n, std::size_t& consumed)
{
    const unsigned lead = s[0];
    if (lead < 0x80) {
        consumed = 1;
        return lead;
    }
    // low and high bound the next continuation byte. They are narrowed only for the first
    // continuation byte after E0, ED, F0 or F4, and reset to 80..BF afterwards.
    int needed = 0;
    char32_t codePoint = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) {
            low = 0xA0;  // no overlong forms
        } else if (lead == 0xED) {
            high = 0x9F;  // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        codePoint = lead & 0x07;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;  // nothing beyond U+10FFFF
        }
    } else {
        // C0, C1, F5..FF and stray continuation bytes can never start a sequence.
        consumed = 1;
        return kIllFormed;
    }
    std::size_t i = 1;
    for (; needed > 0; --needed, ++i) {
        // Example: E2 82 AC builds 2, then 130, then 0x20AC. E2 28 A1 fails at i = 1 with consumed
        // = 1, so E2 alone is one ill-formed piece and decoding resumes at 28.
        if (i >= n || s[i] < low || s[i] > high) {
            consumed = i;
            return kIllFormed;
        }
        codePoint = (codePoint << 6) | (s[i] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    consumed = i;
    return codePoint;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    // Its only caller, WideToAnsi, has already replaced surrogates and values above 0x10FFFF.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        const char bytes[] = {static_cast<char>(0xC0 | (cp >> 6)),
                              static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 2);
    } else if (cp < 0x10000) {
        const char bytes[] = {static_cast<char>(0xE0 | (cp >> 12)),
                              static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                              static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 3);
    } else {
        const char bytes[] = {static_cast<char>(0xF0 | (cp >> 18)),
                              static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                              static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                              static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 4);
    }
}

void AppendWide(std::wstring& out, char32_t cp)
{
    // With a 2-byte wchar_t, code points from U+10000 up become a surrogate pair. For example,
    // U+1F600 minus 0x10000 is 0xF600, which gives D83D and DE00.
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
            return;
        }
    }
    out.push_back(static_cast<wchar_t>(cp));
}

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// An undecodable byte 0x80..0xFF travels in wide text as the lone surrogate U+DC80..U+DCFF.
constexpr char32_t kEscapeBase = 0xDC00;
bool IsEscapedByte(char32_t c) { return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF; }

}  // namespace

std::string WideToAnsi(std::wstring_view wide)
{
    // Cut at the first NUL, like UpToNul does for the narrow conversions.
    const std::wstring_view::size_type nul = wide.find(L'\0');
    if (nul != std::wstring_view::npos) {
        wide = wide.substr(0, nul);
    }
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // wchar_t is signed on Linux: go through its unsigned twin so negatives stay invalid.
        char32_t c = static_cast<std::make_unsigned_t<wchar_t>>(wide[i]);
        // A high surrogate is joined only with a low one that follows it. An unpaired surrogate
        // stays as it is and is handled below.
        if (IsHighSurrogate(c) && i + 1 < wide.size()) {
            const char32_t next = static_cast<std::make_unsigned_t<wchar_t>>(wide[i + 1]);
            if (IsLowSurrogate(next)) {
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        // This test must come before the surrogate test: U+DC80..U+DCFF are low surrogates and
        // would otherwise become U+FFFD instead of their byte.
        if (IsEscapedByte(c)) {
            // A byte that was not valid UTF-8 goes back out exactly as it came in.
            out.push_back(static_cast<char>(c - kEscapeBase));
            continue;
        }
        if (IsHighSurrogate(c) || IsLowSurrogate(c) || c > 0x10FFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::wstring AnsiToWide(std::string_view narrow)
{
    narrow = UpToNul(narrow);
    std::wstring out;
    out.reserve(narrow.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(narrow.data());
    const std::size_t n = narrow.size();
    std::size_t i = 0;
    while (i < n) {
        if (bytes[i] < 0x80) {
            out.push_back(static_cast<wchar_t>(bytes[i]));
            ++i;
            continue;
        }
        std::size_t consumed = 0;
        const char32_t cp = DecodeUtf8(bytes + i, n - i, consumed);
        if (cp != kIllFormed) {
            AppendWide(out, cp);
            i += consumed;
            continue;
        }
        // File names are bytes: keep each undecodable byte so WideToAnsi can restore it.
        for (std::size_t k = 0; k < consumed; ++k) {
            out.push_back(static_cast<wchar_t>(kEscapeBase + bytes[i + k]));
        }
        i += consumed;
    }
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8)
{
    utf8 = UpToNul(utf8);
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::string out;
    out.reserve(n);
    // Valid runs are copied as they are; only ill-formed sequences are rewritten.
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < n) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t consumed = 0;
        // Flush the valid run before the bad piece, append one replacement, and restart the run
        // after the consumed bytes. For example, "a\xFFb" becomes "a", the replacement, then "b".
        if (DecodeUtf8(bytes + i, n - i, consumed) == kIllFormed) {
            out.append(utf8.data() + runStart, i - runStart);
            out.append(kReplacementUtf8, 3);
            runStart = i + consumed;
        }
        i += consumed;
    }
    out.append(utf8.data() + runStart, n - runStart);
    return out;
}

bool IsEscapedByteChar(wchar_t c)
{
    return IsEscapedByte(static_cast<std::make_unsigned_t<wchar_t>>(c));
}

std::string::size_type FindLastOfAny(std::string_view text, std::string_view set)
{
    if (text.empty() || set.empty()) {
        return npos;
    }
    return text.find_last_of(set);
}

namespace {

// One body for both widths. Both parts are built first: path may alias an output.
template <class Text>
void SplitAtLastSeparator(const Text& path, typename Text::size_type separator, Text& directory, Text& name)
{
    if (separator == Text::npos) {
        Text file = path;
        directory.clear();
        name = std::move(file);
        return;
    }
    // Examples: "/tmp/a.txt" gives "/tmp" and "a.txt"; "/a" gives "" and "a"; "dir/" gives "dir"
    // and "".
    Text dir = path.substr(0, separator);
    Text file = path.substr(separator + 1);
    directory = std::move(dir);
    name = std::move(file);
}

}  // namespace

// On POSIX only '/' separates, so a backslash stays part of the name.
void SplitDirAndName(const std::string& path, std::string& directory, std::string& name)
{
    SplitAtLastSeparator(path, FindLastOfAny(path, kPathSeparators), directory, name);
}

void SplitDirAndName(const std::wstring& path, std::wstring& directory, std::wstring& name)
{
    SplitAtLastSeparator(path, path.find_last_of(kWidePathSeparators), directory, name);
}

}  // namespace nek_cppbase
