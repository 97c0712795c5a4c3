/*
 * Checks the target table and the command-template functions: the twenty-two target labels and the
 * extension each yields, the built-in templates fetched by number, the default template for each
 * target, target lookup by index or extension, template validation, textual macro expansion, and
 * the splitting of a template into an argument vector. The tests follow the order the program uses
 * them in. A target picks a default template, expansion fills in the paths for display, and
 * BuildCommandArgv produces the words that run. The last test ties the two outputs together by
 * feeding a displayed command back through BuildCommandArgv.
 */
#include "engine/targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimsel {
namespace {

// Built once and reused both as expected values and as templates fed to the expansion and argv
// tests below.
const std::wstring k124 = TemplateString(124);
const std::wstring k126 = TemplateString(126);

// A C++20 u8 literal is a char8_t array, which std::string will not take directly, so the UTF-8
// bytes are reinterpreted as char to write expected argv entries with non-ASCII names.
std::string U8(const char8_t* text) { return std::string(reinterpret_cast<const char*>(text)); }

TEST(TargetsTest, ListHasTwentyTwoTargetsWithTheirExtensions) {
    // Index-aligned with TargetLabels(). Entries 4 and 10 both give rm, so a lookup by extension
    // has to return the first match (FindTarget(L"rm") is 4 below). The last entry, the custom
    // command, gives an empty extension.
    const std::vector<std::wstring> expected = {L"mp3", L"wma", L"m4a", L"wav", L"rm",   L"mid", L"ape", L"flac",
                                                L"mp4", L"avi", L"rm",  L"rmvb", L"flv", L"mpg", L"mpeg", L"mov",
                                                L"mkv", L"wmv", L"asf", L"dat",  L"gif", L""};
    // ASSERT rather than EXPECT, because the loop indexes both lists up to kTargetCount and would
    // read past expected if the sizes differed.
    ASSERT_EQ(TargetLabels().size(), static_cast<size_t>(kTargetCount));
    for (int i = 0; i < kTargetCount; ++i) {
        EXPECT_EQ(OutputExtensionOfTarget(TargetLabels()[i]), expected[i]) << "target " << i;
    }
    EXPECT_EQ(TargetLabels()[kCustomCommandTarget], L"输入定制命令");
    // The extension is whatever follows the last "*.". For "a*.b*.c" that is "c", and a label
    // ending in "*." gives an empty one.
    EXPECT_EQ(OutputExtensionOfTarget(L"a*.b*.c"), L"c");
    EXPECT_EQ(OutputExtensionOfTarget(L"*."), L"");
}

TEST(TargetsTest, BuiltInTemplatesNameTheEncoderAndQuoteBothPaths) {
    // Templates 124 and 125 hard-code the .mp3 output and differ only in -vn, while 126 takes the
    // extension from <OutFileExt>. Both paths sit in quotes so names with blanks stay one word.
    EXPECT_EQ(k124,
              L"ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -acodec mp3 -y "
              L"\"<OutDir>/<InFilePre>.mp3\"");
    EXPECT_EQ(TemplateString(125),
              L"ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -vn -acodec mp3 -y "
              L"\"<OutDir>/<InFilePre>.mp3\"");
    EXPECT_EQ(k126,
              L"ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y "
              L"\"<OutDir>/<InFilePre>.<OutFileExt>\"");
    // A number past the built-in templates gives an empty string rather than an error.
    EXPECT_EQ(TemplateString(127), L"");
}

TEST(TargetsTest, DefaultTemplateForTarget) {
    // Target 0 (mp3) uses template 124 unchanged.
    EXPECT_EQ(DefaultTemplateForTarget(0), k124);
    EXPECT_EQ(DefaultTemplateForTarget(16),
              L"ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/<InFilePre>.mkv\"");
    // The custom-command target falls back to template 125, not to an empty string.
    EXPECT_EQ(DefaultTemplateForTarget(kCustomCommandTarget), TemplateString(125));
    // Out-of-range indices on either side give an empty template.
    EXPECT_EQ(DefaultTemplateForTarget(-1), L"");
    EXPECT_EQ(DefaultTemplateForTarget(kTargetCount), L"");
    // Each ordinary target from 1 up writes its own extension into the template, so none leaves
    // <OutFileExt> to fill in, and each passes validation.
    for (int i = 1; i < kCustomCommandTarget; ++i) {
        const std::wstring t = DefaultTemplateForTarget(i);
        EXPECT_EQ(t.find(L"<OutFileExt>"), std::wstring::npos) << i;
        EXPECT_TRUE(IsValidTemplate(t)) << i;
    }
}

TEST(TargetsTest, FindTargetByIndexOrExtension) {
    // A numeric key is read as an index, with leading zeros allowed ("07" is 7), and only 0..21
    // match, so "22" and "123" give -1. Any other key is matched as an extension in any letter
    // case, after an optional "." or "*." prefix. "mp" and "mp33" show that only whole extensions
    // match.
    const struct {
        const wchar_t* key;
        int index;
    } cases[] = {
        {L"0", 0},      {L"21", 21},   {L"07", 7},     {L"22", -1},   {L"-1", -1},   {L"", -1},
        {L"mp3", 0},    {L"MKV", 16},  {L"rm", 4},     {L"RmVb", 11}, {L".flac", 7}, {L"*.gif", 20},
        {L"xyz", -1},   {L".", -1},    {L"*.", -1},    {L"mp", -1},   {L"mp33", -1}, {L"123", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(FindTarget(c.key), c.index) << "key '" << c.key << "'";
}

TEST(TargetsTest, TemplateValidity) {
    // The cases show the rules. Surrounding blanks and line breaks are trimmed. The first word
    // must be ffmpeg in any letter case, followed by a space and at least one more character. A
    // tab as the separator, a path prefix or an .exe suffix all fail.
    const struct {
        const wchar_t* text;
        bool valid;
    } cases[] = {
        {L"ffmpeg -i x", true},
        {L"\r\n\t  FFMPEG -i x \r\n", true},
        {L"FfMpEg x", true},
        {L"ffmpeg ", false},  // trimmed, nothing follows the name
        {L"ffmpeg", false},
        {L"ffmpeg\t-i x", false},
        {L"/usr/bin/ffmpeg -i x", false},
        {L"ffmpeg.exe -i x", false},
        {L"ffprobe -i x", false},
        {L"", false},
        {L" \t\r\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidTemplate(c.text), c.valid) << "template '" << c.text << "'";
        // For each case ExpandCommandTemplate returns an empty string exactly when IsValidTemplate
        // rejects the template, so an empty expansion signals an invalid template.
        EXPECT_EQ(ExpandCommandTemplate(c.text, L"/a/b.wav", L"", L"mp3").empty(), !c.valid);
    }
}

struct ExpandCase {
    const char* name;
    std::wstring commandTemplate;
    std::wstring inputPath;
    std::wstring outputDir;
    std::wstring outputExt;
    std::wstring expected;
};

TEST(TargetsTest, ExpandCommandTemplate) {
    // Worked rules: an empty output directory means the input's folder is used. The stem runs from
    // the last '/' to the last '.', so "/a/.wav" has an empty stem and "/clips/take1" has no
    // extension, leaving "take1." in the rebuilt input path. A bare name gets "./" as its folder,
    // and only '/' separates folders. Substitution is a single pass: text inserted from a path or
    // folder is never scanned again for macros, and macro names match only in their exact case.
    const ExpandCase cases[] = {
        {"posix path, output next to input", k124, L"/home/u/music/song.flac", L"", L"mp3",
         L"ffmpeg -hide_banner -i \"/home/u/music/song.flac\" -acodec mp3 -y \"/home/u/music/song.mp3\""},
        {"output directory given", k126, L"/in/clip.avi", L"/out", L"mkv",
         L"ffmpeg -hide_banner -i \"/in/clip.avi\" -y \"/out/clip.mkv\""},
        {"backslash is a file-name character", k124, L"/in/x\\y.wav", L"", L"mp3",
         L"ffmpeg -hide_banner -i \"/in/x\\y.wav\" -acodec mp3 -y \"/in/x\\y.mp3\""},
        {"forward slashes after a drive", k124, L"D:/media/x.avi", L"", L"",
         L"ffmpeg -hide_banner -i \"D:/media/x.avi\" -acodec mp3 -y \"D:/media/x.mp3\""},
        {"no extension leaves a trailing dot", k124, L"/clips/take1", L"", L"",
         L"ffmpeg -hide_banner -i \"/clips/take1.\" -acodec mp3 -y \"/clips/take1.mp3\""},
        {"name starting with a dot has an empty stem", k124, L"/a/.wav", L"", L"",
         L"ffmpeg -hide_banner -i \"/a/.wav\" -acodec mp3 -y \"/a/.mp3\""},
        {"dot in a directory is no extension", k124, L"/ver.2/clip", L"", L"",
         L"ffmpeg -hide_banner -i \"/ver.2/clip.\" -acodec mp3 -y \"/ver.2/clip.mp3\""},
        {"file in the root", k124, L"/song.flac", L"", L"",
         L"ffmpeg -hide_banner -i \"/song.flac\" -acodec mp3 -y \"/song.mp3\""},
        {"bare name lives in the current directory", k124, L"song.flac", L"", L"",
         L"ffmpeg -hide_banner -i \"./song.flac\" -acodec mp3 -y \"./song.mp3\""},
        {"leading white space and capitals", L"\n\n\t FFMPEG -i <InFilePre>\t\r\n", L"/a/b.c", L"", L"",
         L"FFMPEG -i b"},
        {"output directory holding a macro is inserted once", L"ffmpeg <OutDir> <OutDir>", L"/a/b.c",
         L"/x/<OutDir>", L"", L"ffmpeg /x/<OutDir> /x/<OutDir>"},
        {"a value is never expanded again", L"ffmpeg <InFileDir> <InFilePre>.<OutFileExt>",
         L"/a/<InFilePre>/<OutFileExt>.wav", L"", L"mp3", L"ffmpeg /a/<InFilePre> <OutFileExt>.mp3"},
        {"earlier macros do not see later insertions", L"ffmpeg <InFilePre>", L"/a/<InFileDir>.wav", L"", L"",
         L"ffmpeg <InFileDir>"},
        {"macros are case sensitive", L"ffmpeg <infiledir> <INFILEPRE> <OutFileExt>", L"/a/b.c", L"", L"ogg",
         L"ffmpeg <infiledir> <INFILEPRE> ogg"},
        {"unicode passes through", k126, L"/音乐/歌 一.flac", L"/输出", L"m4a",
         L"ffmpeg -hide_banner -i \"/音乐/歌 一.flac\" -y \"/输出/歌 一.m4a\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandCommandTemplate(c.commandTemplate, c.inputPath, c.outputDir, c.outputExt), c.expected)
            << c.name;
    }
}

// One row for BuildCommandArgv: the template, the two paths and the exact argument vector
// expected, whose first element is the encoder path.
struct ArgvCase {
    const char* name;
    std::wstring commandTemplate;
    std::wstring inputPath;
    std::wstring outputDir;
    std::vector<std::string> expected;
};

TEST(TargetsTest, BuildCommandArgvKeepsEveryFileNameOneArgument) {
    // It replaces the template's leading ffmpeg word as argv[0], so the expected vectors prove the
    // program name comes from this argument and not from the template.
    const std::string enc = "/opt/enc/ffmpeg";
    // Only the template's own blanks, tabs, line breaks and double quotes decide word boundaries.
    // Quotes group, join with neighbouring text and may enclose nothing ("" gives an empty
    // argument), and an unclosed quote runs to the end of the trimmed template. Text substituted
    // from a path never splits a word or opens a group, even with blanks, quotes, '$(...)', ';' or
    // a leading '-'. Results come out as UTF-8.
    const ArgvCase cases[] = {
        {"plain", k124, L"/m/song.flac", L"",
         {enc, "-hide_banner", "-i", "/m/song.flac", "-acodec", "mp3", "-y", "/m/song.mp3"}},
        {"quotes, blanks, command substitution and a semicolon", k124,
         L"/in dir/a \"q\" $(rm -rf x); b.wav", L"/out dir",
         {enc, "-hide_banner", "-i", "/in dir/a \"q\" $(rm -rf x); b.wav", "-acodec", "mp3", "-y",
          "/out dir/a \"q\" $(rm -rf x); b.mp3"}},
        {"leading dash stays a file name", L"ffmpeg -i <InFilePre>.<InFileExt> <OutDir>", L"/d/-y -f.wav", L"-o",
         {enc, "-i", "-y -f.wav", "-o"}},
        {"unquoted macro with blanks is still one word", L"ffmpeg -i <InFileDir>/<InFilePre>.<InFileExt>",
         L"/my music/a b.wav", L"", {enc, "-i", "/my music/a b.wav"}},
        {"lone quote in a name does not open a group", L"ffmpeg <InFilePre> -y", L"/d/a\".wav", L"",
         {enc, "a\"", "-y"}},
        {"unterminated quote runs to the end", L"ffmpeg -i \"a  b -y\tc ", L"/d/x.wav", L"",
         {enc, "-i", "a  b -y\tc"}},
        {"empty quotes give an empty argument", L"ffmpeg -f \"\" x", L"/d/x.wav", L"", {enc, "-f", "", "x"}},
        {"quotes join with neighbouring text", L"ffmpeg -metadata title=\"a b\"c\"\"d", L"/d/x.wav", L"",
         {enc, "-metadata", "title=a bcd"}},
        {"runs of blanks, tabs and line breaks separate", L"  FFMPEG  -i\t\tx\r\n-y  out \n", L"/d/x.wav", L"",
         {enc, "-i", "x", "-y", "out"}},
        {"a blank inside quotes is kept", L"ffmpeg \"-i \" \" \"", L"/d/x.wav", L"", {enc, "-i ", " "}},
        {"names are converted to UTF-8", L"ffmpeg \"<InFileDir>/<InFilePre>.<InFileExt>\"", L"/音乐/歌.flac",
         L"", {enc, U8(u8"/音乐/歌.flac")}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv;
        // ASSERT, so a refused template ends the case before argv is compared.
        ASSERT_TRUE(BuildCommandArgv(c.commandTemplate, c.inputPath, c.outputDir, L"mp3", enc, argv)) << c.name;
        EXPECT_EQ(argv, c.expected) << c.name;
    }
}

TEST(TargetsTest, BuildCommandArgvRefusesInvalidTemplates) {
    // The quoted "ffmpeg" case shows the encoder name must be a bare first word.
    for (const wchar_t* t : {L"", L"   \t", L"ffmpeg", L"/usr/bin/ffmpeg -i x", L"\"ffmpeg\" -i x"}) {
        // Pre-filled, so the check below proves that a refusal clears argv instead of leaving old
        // content.
        std::vector<std::string> argv = {"left", "over"};
        EXPECT_FALSE(BuildCommandArgv(t, L"/a/b.wav", L"", L"mp3", "ffmpeg", argv));
        EXPECT_TRUE(argv.empty());
    }
}

TEST(TargetsTest, ArgvMatchesTheDisplayedCommandForOrdinaryNames) {
    // For names without quotes the string shown to the user and what runs are the same words.
    for (int i = 0; i < kTargetCount; ++i) {
        const std::wstring t = DefaultTemplateForTarget(i);
        const std::wstring ext = OutputExtensionOfTarget(TargetLabels()[i]);
        std::vector<std::string> argv;
        // Both the input path and the output folder contain a blank, so only the quotes in the
        // built-in templates keep each name a single word.
        ASSERT_TRUE(BuildCommandArgv(t, L"/media/my clip.avi", L"/out/x y", ext, "ffmpeg", argv));
        std::vector<std::string> fromDisplay;
        // Round trip: the expanded command as shown to the user is reused as a template with empty
        // paths. No macros are left in it, so it must split into the same words as the direct
        // build.
        ASSERT_TRUE(BuildCommandArgv(ExpandCommandTemplate(t, L"/media/my clip.avi", L"/out/x y", ext), L"", L"",
                                     L"", "ffmpeg", fromDisplay));
        EXPECT_EQ(argv, fromDisplay) << "target " << i;
    }
}

}  // namespace
}  // namespace brimsel
