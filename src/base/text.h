#pragma once
// Text search, split, trim, format and the three encoding conversions.
// On POSIX the narrow ("ANSI") encoding is UTF-8; wide text is std::wstring.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nek_cppbase {

constexpr std::string::size_type npos = std::string::npos;

// Position of the first occurrence of part in text (both end at their first NUL), or npos.
// An empty part matches at 0 in a non-empty text; nothing is found in an empty text.
std::string::size_type FindSubstring(const char* text, const char* part);

// Appends the parts of text between delimiters (empty ones included) to list and
// returns how many were appended. A null or empty delimiter appends the whole text.
int32_t SplitString(std::vector<std::string>& list, const char* text, const char* delimiter);

// Removes bytes found in set from both ends of text.
void TrimChars(std::string& text, const char* set);

// printf into a string of any length; FormatString stores the result in out. A formatting
// error (negative vsnprintf result) gives the text written before it; a null format, "".
std::string& FormatString(std::string& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
std::string FormatStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Wide <-> narrow. Conversions stop at the first NUL. A narrow byte that is not valid UTF-8
// becomes the lone surrogate U+DC80..U+DCFF and WideToAnsi turns it back into that byte, so a
// file name survives the round trip byte for byte; other invalid wide input becomes U+FFFD.
std::string WideToAnsi(std::wstring_view wide);
std::wstring AnsiToWide(std::string_view narrow);
// A byte kept by AnsiToWide, as the wide character that stands for it.
bool IsEscapedByteChar(wchar_t c);
// Encoder output (UTF-8) to the narrow encoding; invalid sequences become U+FFFD.
std::string Utf8ToAnsi(std::string_view utf8);

// Last position in text of any character of set, or npos.
std::string::size_type FindLastOfAny(std::string_view text, std::string_view set);

// The characters that separate folders in a path: '/' here; '\\' is an ordinary file-name
// character on POSIX and a separator only on Windows.
#ifdef _WIN32
inline constexpr const char* kPathSeparators = "/\\";
inline constexpr const wchar_t* kWidePathSeparators = L"/\\";
#else
inline constexpr const char* kPathSeparators = "/";
inline constexpr const wchar_t* kWidePathSeparators = L"/";
#endif

// Splits at the last separator: directory before it, name after it. Without a
// separator the directory is empty and the name is the whole path.
void SplitDirAndName(const std::string& path, std::string& directory, std::string& name);
void SplitDirAndName(const std::wstring& path, std::wstring& directory, std::wstring& name);

}  // namespace nek_cppbase
