/*
 * Table tests for the text helpers: substring search, splitting, trimming, printf-style formatting
 * into a std::string of any length, and conversions between wide strings and UTF-8 bytes.
 * AnsiToWide keeps each byte that is not valid UTF-8 as U+DC00 plus the byte. WideToAnsi turns
 * such characters back into that byte, so a narrow name survives the round trip exactly up to its
 * first NUL. Utf8ToAnsi instead replaces invalid bytes with U+FFFD. SplitDirAndName splits only at
 * '/'.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nek_cppbase {
namespace {

TEST(FindSubstring, Table)
{
    struct Case {
        const char* text;
        const char* part;
        std::string::size_type expected;
    };
    // FindSubstring returns the first offset of part in text, or npos if there is none: "time="
    // starts at 12 in the first case. An empty part matches at 0 unless the text is empty, and a
    // null part is never found.
    const Case cases[] = {
        {"size=  10kB time=00:01", "time=", 12},
        {"abcabc", "c", 2},
        {"abc", "abcd", npos},   // part longer than what is left
        {"aab", "ab", 1},        // restart after a partial match
        {"ABC", "b", npos},      // case-sensitive
        {"abc", "", 0},          // empty part in a non-empty text
        {"", "", npos},          // nothing is found in an empty text
        {"", "a", npos},
        {"abc", nullptr, npos},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindSubstring(c.text, c.part), c.expected)
            << '"' << c.text << "\" / \"" << (c.part ? c.part : "(null)") << '"';
    }
}

TEST(SplitString, Table)
{
    struct Case {
        const char* text;
        const char* delimiter;
        std::vector<std::string> parts;
    };
    // SplitString appends the parts after what the list already holds and returns how many it
    // added. n delimiters give n + 1 parts, empty ones included, and a null or empty delimiter
    // yields the whole text as one part.
    const Case cases[] = {
        {"00:03:25.12", ":", {"00", "03", "25.12"}},
        {"25.12", ".", {"25", "12"}},
        {"a::b", ":", {"a", "", "b"}},
        {"", ":", {""}},
        {"line1\r\nline2\r\n", "\r\n", {"line1", "line2", ""}},
        {"\r\n", "\r\n", {"", ""}},
        {"no delimiter", ":", {"no delimiter"}},
        {"a:b", nullptr, {"a:b"}},
        {"a:b", "", {"a:b"}},  // an empty delimiter would never advance
    };
    for (const Case& c : cases) {
        // The list starts with "kept" to show that it is appended to, not replaced.
        std::vector<std::string> list{"kept"};
        const int32_t count = SplitString(list, c.text, c.delimiter);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.parts.begin(), c.parts.end());
        EXPECT_EQ(count, static_cast<int32_t>(c.parts.size())) << c.text;
        EXPECT_EQ(list, expected) << c.text;
    }
}

TEST(TrimChars, Table)
{
    struct Case {
        std::string text;
        const char* set;
        std::string expected;
    };
    // Every character in the set is stripped from both ends while inner ones stay; a null set
    // leaves the text unchanged.
    const Case cases[] = {
        {"     ", " \r\n\t", ""},
        {"\t00:01:02.34 \r\n", " \r\n\t", "00:01:02.34"},
        {"  a b  c ", " ", "a b  c"},
        {"", " ", ""},
        {"x", " ", "x"},
        {"..a..", ".", "a"},
        {"\xE4\xB8\xAD ", " ", "\xE4\xB8\xAD"},  // high bytes are not signed-index trouble
        {"\xFFz\xFF", "\xFF", "z"},
        {"  a  ", nullptr, "  a  "},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        TrimChars(text, c.set);
        EXPECT_EQ(text, c.expected) << '"' << c.text << '"';
    }
}

TEST(FormatString, ShortAndExactBufferBoundaries)
{
    std::string out = "old";
    // FormatString returns its out argument, with the earlier content replaced.
    EXPECT_EQ(&FormatString(out, "%.1f%%", 12.345), &out);
    EXPECT_EQ(out, "12.3%");

    // Texts on both sides of 1024 and far beyond it must come back whole, both alone and with more
    // text after them.
    for (std::size_t length : {1023u, 1024u, 1025u, 5000u, 300000u}) {
        const std::string text(length, 'x');
        FormatString(out, "%s", text.c_str());
        EXPECT_EQ(out, text) << length;
        FormatString(out, "[%s|%d]", text.c_str(), 42);
        EXPECT_EQ(out, "[" + text + "|42]") << length;
    }
    FormatString(out, "%s", "");
    EXPECT_EQ(out, "");
}

TEST(FormatString, FormattingErrorEndsWithWhatWasWritten)
{
    // In the C locale a non-ASCII wide character cannot be converted: vsnprintf fails for
    // every buffer size. The call must still come back, with the text before the failure.
    std::string out = "old";
    FormatString(out, "abc %ls def", L"x\u4E2Dy");
    // Text before %ls must survive at offset 0, and the "def" after the failing conversion must be
    // absent.
    EXPECT_EQ(out.rfind("abc ", 0), 0u);
    EXPECT_EQ(out.find("def"), std::string::npos);
}

TEST(WideToAnsi, EncodesUtf8)
{
    struct Case {
        std::wstring wide;
        std::string narrow;
    };
    // Characters become UTF-8, and a high surrogate followed by a low one joins into one code
    // point. A lone surrogate, a value past U+10FFFF or a negative value becomes EF BF BD, the
    // UTF-8 form of U+FFFD. Output stops at the first NUL.
    const Case cases[] = {
        {L"", ""},
        {L"plain.mp3", "plain.mp3"},
        {L"\u00E9", "\xC3\xA9"},
        {L"\u5FAE\u4FE1", "\xE5\xBE\xAE\xE4\xBF\xA1"},
        {L"\U0001F3B5", "\xF0\x9F\x8E\xB5"},
        {std::wstring{L'a', wchar_t(0xD83C), wchar_t(0xDFB5), L'b'}, "a\xF0\x9F\x8E\xB5" "b"},
        {std::wstring{wchar_t(0xD83C), L'x'}, "\xEF\xBF\xBDx"},          // lone high surrogate
        {std::wstring{wchar_t(0xDFB5)}, "\xEF\xBF\xBD"},                 // lone low surrogate
        {std::wstring{L'a', wchar_t(0xD83C)}, "a\xEF\xBF\xBD"},          // cut at the end
        {std::wstring{wchar_t(0x110000)}, "\xEF\xBF\xBD"},              // beyond Unicode
        {std::wstring{wchar_t(-1), L'z'}, "\xEF\xBF\xBDz"},
        {std::wstring{L'a', L'\0', L'b'}, "a"},                          // stops at NUL
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WideToAnsi(c.wide), c.narrow);
    }
}

TEST(AnsiToWide, DecodesUtf8AndKeepsEachUndecodableByte)
{
    // An undecodable byte b stands as U+DC00 + b, so that WideToAnsi gives it back.
    auto esc = [](std::initializer_list<unsigned> bytes) {
        std::wstring w;
        for (unsigned b : bytes) w.push_back(static_cast<wchar_t>(0xDC00 + b));
        return w;
    };
    struct Case {
        std::string narrow;
        std::wstring wide;
    };
    // Each byte of an invalid sequence is escaped on its own, whether it is a stray continuation,
    // a cut-short, overlong, surrogate or out-of-range form. Decoding resumes at the next byte, as
    // the "x" after E5 BE shows.
    const Case cases[] = {
        {"", L""},
        {"a.mp3", L"a.mp3"},
        {"\xE5\xBE\xAE\xE4\xBF\xA1", L"\u5FAE\u4FE1"},
        {"\xF0\x9F\x8E\xB5", L"\U0001F3B5"},
        {"a\xFF" "b", L"a" + esc({0xFF}) + L"b"},
        {"\x80\x80", esc({0x80, 0x80})},                     // stray continuation bytes
        {"\xC3", esc({0xC3})},                                // truncated at the end
        {"\xE5\xBE" "x", esc({0xE5, 0xBE}) + L"x"},           // truncated three-byte form
        {"\xC0\xAF", esc({0xC0, 0xAF})},                      // overlong '/'
        {"\xED\xA0\x80", esc({0xED, 0xA0, 0x80})},            // encoded surrogate
        {"\xF4\x90\x80\x80", esc({0xF4, 0x90, 0x80, 0x80})}, // beyond U+10FFFF
        {std::string("a\0b", 3), L"a"},                       // stops at NUL
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnsiToWide(c.narrow), c.wide) << c.narrow;
        // Byte for byte back: a file name must reach the encoder as it is on disk.
        EXPECT_EQ(WideToAnsi(AnsiToWide(c.narrow)), std::string(c.narrow.c_str())) << c.narrow;
    }
    // Only U+DC80 to U+DCFF carry a byte: 0xDCFF is byte 0xFF, while 0xDC7F would stand for an
    // ASCII byte, which always decodes directly.
    EXPECT_TRUE(IsEscapedByteChar(wchar_t(0xDCFF)));
    EXPECT_FALSE(IsEscapedByteChar(wchar_t(0xDC7F)));
    EXPECT_FALSE(IsEscapedByteChar(L'a'));
}

TEST(Utf8ToAnsi, KeepsValidTextAndRepairsTheRest)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string utf8;
        std::string ansi;
    };
    // Valid UTF-8 passes unchanged, and output stops at NUL. A cut-short sequence such as E5 BE
    // gives one replacement, while each byte of the overlong C0 AF gives its own.
    const Case cases[] = {
        {"", ""},
        {"Output #0, mp3, to '\xE5\xBE\xAE\xE4\xBF\xA1.mp3':", "Output #0, mp3, to '\xE5\xBE\xAE\xE4\xBF\xA1.mp3':"},
        {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
        {fffd, fffd},  // a genuine U+FFFD is kept as it is
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\xE5\xBE" "x\xC3", fffd + "x" + fffd},
        {"\xC0\xAF", fffd + fffd},
        {std::string("ok\0rest", 7), "ok"},
    };
    for (const Case& c : cases) {
        const std::string ansi = Utf8ToAnsi(c.utf8);
        EXPECT_EQ(ansi, c.ansi) << c.utf8;
        // The result must decode without escapes, so a round trip returns it unchanged.
        EXPECT_EQ(WideToAnsi(AnsiToWide(ansi)), ansi) << "result is valid UTF-8";
    }
}

TEST(Conversions, RoundTrip)
{
    // These texts mix supplementary characters with U+FFFD, U+FEFF and U+10FFFF; all of them are
    // valid, so both round trips leave them unchanged.
    const std::wstring texts[] = {
        L"D:/\u97F3\u4E50/\u5468\u6770\u4F26 - \u7A3B\u9999.flac",
        L"\U0001F600\U0001F3B5 mix \u00E9\u00E8 \u0416",
        L"\uFFFD\uFEFF\U0010FFFF",
    };
    for (const std::wstring& text : texts) {
        EXPECT_EQ(AnsiToWide(WideToAnsi(text)), text);
        EXPECT_EQ(Utf8ToAnsi(WideToAnsi(text)), WideToAnsi(text));
    }
}

TEST(FindLastOfAny, Table)
{
    // The index of the last character found in the set: in C:\a/b\c the last backslash sits at 6.
    // An empty text or an empty set gives npos.
    EXPECT_EQ(FindLastOfAny("C:\\a/b\\c", "/\\"), 6u);
    EXPECT_EQ(FindLastOfAny("abc", "/\\"), npos);
    EXPECT_EQ(FindLastOfAny("", "/"), npos);
    EXPECT_EQ(FindLastOfAny("abc", ""), npos);
    EXPECT_EQ(FindLastOfAny("/", "/"), 0u);
}

TEST(SplitDirAndName, NarrowAndWide)
{
    struct Case {
        std::string path;
        std::string directory;
        std::string name;
    };
    // The directory is everything before the last '/', without that slash; with no slash it is
    // empty, and "/" gives two empty parts.
    const Case cases[] = {
        {"/a/b.mp3", "/a", "b.mp3"},
        {"b.mp3", "", "b.mp3"},
        {"/a/", "/a", ""},
        {"/x/y", "/x", "y"},
        {"", "", ""},
        // A backslash is an ordinary file-name character here.
        {"/in/x\\y.wav", "/in", "x\\y.wav"},
        {"\\x", "", "\\x"},
        {"/home/u/dir\\mixed/name.ext", "/home/u/dir\\mixed", "name.ext"},
        {"/", "", ""},
    };
    for (const Case& c : cases) {
        // Both outputs start as "old", which shows that each is overwritten, even with an empty
        // result.
        std::string directory = "old";
        std::string name = "old";
        SplitDirAndName(c.path, directory, name);
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(name, c.name) << c.path;

        std::wstring wideDirectory = L"old";
        std::wstring wideName = L"old";
        // The wide overload must split each path the same way.
        SplitDirAndName(AnsiToWide(c.path), wideDirectory, wideName);
        EXPECT_EQ(wideDirectory, AnsiToWide(c.directory)) << c.path;
        EXPECT_EQ(wideName, AnsiToWide(c.name)) << c.path;
    }

    // The output may be the very string that holds the path.
    std::string path = "/a/b.mp3";
    std::string name;
    SplitDirAndName(path, path, name);
    EXPECT_EQ(path, "/a");
    EXPECT_EQ(name, "b.mp3");
    // The wide form also allows the name output to share the string that holds the path.
    std::wstring widePath = L"b.mp3";
    std::wstring wideDirectory;
    SplitDirAndName(widePath, wideDirectory, widePath);
    EXPECT_EQ(wideDirectory, L"");
    EXPECT_EQ(widePath, L"b.mp3");
}

}  // namespace
}  // namespace nek_cppbase
