/*
 * Checks the rule engine stage by stage. ParseRenameRule turns rule text into a RenameRule,
 * MatchOldName cuts a file name into numbered placeholder values, BuildNewName assembles a new
 * name from those values and a sequence number, and RenameFileName chains all three on the part of
 * a path after its last '/'. Table-driven parameterised suites give each case its expected return
 * value and text, and each row's name field becomes its test name. Separate tests cover which
 * stage a combined failure reports, null inputs, linear cost on huge rules, SetRenameError
 * formatting, and the class table behind IsCharInClass.
 */
#include <gtest/gtest.h>

#include <string>

#include "rename/rename_engine.h"

namespace brimsel {
namespace {

const wchar_t* const kHelpOldRule = L"<1:N{1,2}>xy<2:N{1,2}>.<3:N{1,2}><4:^N{0,1}><5:X{0,}>";
const wchar_t* const kHelpNewRule = L"<1:0{2}>_2022<2:0{2}><3:0{2}>_高级中学<Q:0{3}>_<4:><5:>";

// Parses a rule every caller expects to be valid. A parse failure is recorded as a test failure,
// but the rule is still returned as the parser left it.
RenameRule Parse(const wchar_t* text) {
    RenameRule rule;
    RenameError error;
    EXPECT_EQ(ParseRenameRule(text, rule, &error), 0) << text;
    return rule;
}

// "number=text" per value in key order, separated by ';'.
std::wstring Describe(const PlaceholderValues& values) {
    std::wstring out;
    for (const auto& [number, text] : values) {
        if (!out.empty()) out += L';';
        // For example, values 1→"7" and 2→"9" give "1=7;2=9".
        out += number + L"=" + text;
    }
    return out;
}

// result is MatchOldName's return value, where 0 means success.
struct MatchCase {
    const char* name;
    const wchar_t* rule;
    const wchar_t* fileName;
    int result;
    const wchar_t* values;  // on success
};

class MatchOldNameTest : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchOldNameTest, CutsTheName) {
    const MatchCase& c = GetParam();
    PlaceholderValues values;
    RenameError error;
    ASSERT_EQ(MatchOldName(Parse(c.rule), c.fileName, values, &error), c.result);
    if (c.result == 0) {
        EXPECT_EQ(Describe(values), c.values);
        EXPECT_EQ(error.code, 0);
    } else {
        // Every non-zero return comes with error.code one below it and the same mismatch message,
        // whichever element failed.
        EXPECT_EQ(error.code, c.result - 1);
        EXPECT_EQ(error.message, L"文件名与规则不匹配");
    }
}

// Matching is greedy and never backtracks, so X{0,} takes all of a.mp3 and the literal .mp3 then
// fails. Adjacent placeholders of one class share their block of characters, and left members take
// as much as they may: 1234 splits 12/34, while 12345 exceeds the combined maximum of 4. Negative
// counts and lower bounds act as zero, and inverted ranges never match. Bounds near INT_MAX must
// neither overflow nor match falsely. An emoji counts as one character.
const MatchCase kMatchCases[] = {
    {"HelpExample1", kHelpOldRule, L"7xy9.6数学.mp3", 0, L"1=7;2=9;3=6;4=数;5=学.mp3"},
    {"HelpExample2", kHelpOldRule, L"8xy9.15语文.mp3", 0, L"1=8;2=9;3=15;4=语;5=文.mp3"},
    {"HelpExample3", kHelpOldRule, L"12xy10.3物理.mp3", 0, L"1=12;2=10;3=3;4=物;5=理.mp3"},
    {"HelpExample4", kHelpOldRule, L"13xy10.12生物.mp3", 0, L"1=13;2=10;3=12;4=生;5=物.mp3"},
    {"RestOfNameIgnored", L"<1:N{1,2}>", L"7xy", 0, L"1=7"},
    {"RangeStopsAtMaximum", L"<1:N{1,2}><2:X{0,}>", L"123", 0, L"1=12;2=3"},
    {"RangeNeverGivesBack", L"<1:X{0,}>.mp3", L"a.mp3", 418, nullptr},
    {"RangeBelowMinimum", L"<1:N{2,3}>", L"7a", 476, nullptr},
    {"RunSharesBlockLeftFirst", L"<1:N{1,2}><2:N{1,2}>", L"1234", 0, L"1=12;2=34"},
    {"RunShortBlock", L"<1:N{1,2}><2:N{1,2}>", L"123", 0, L"1=12;2=3"},
    {"RunBlockTooLong", L"<1:N{1,2}><2:N{1,2}>", L"12345", 503, nullptr},
    {"RunBlockTooShort", L"<1:N{1,2}><2:N{1,2}>", L"x", 503, nullptr},
    {"RunWithFixedMember", L"<1:N{1,4}><2:N{2}>", L"123456", 0, L"1=1234;2=56"},
    {"RunWithUnquantifiedMember", L"<1:N{0,2}><2:N>", L"123", 0, L"1=12;2=3"},
    {"RunWithUnquantifiedMemberTooLong", L"<1:N{0,2}><2:N>", L"1234", 503, nullptr},
    {"RunEndsAtOtherClass", L"<1:N{0,3}><2:^N{0,3}><3:N{1}>", L"12ab3", 0, L"1=12;2=ab;3=3"},
    {"FixedTooFewLeft", L"<1:N{2}>", L"7", 434, nullptr},
    {"FixedOutsideClass", L"<1:N{2}>", L"7a", 434, nullptr},
    {"FixedZeroStoresEmpty", L"<1:N{0}>a", L"a", 0, L"1="},
    {"UnquantifiedTakesOneCharacter", L"<1:N>", L"12", 0, L"1=1"},
    {"UnknownClassMatchesNothing", L"<3:D>", L"abc", 434, nullptr},
    {"LiteralIsCaseSensitive", L"xy", L"XY", 418, nullptr},
    {"LiteralLongerThanName", L"abc", L"ab", 418, nullptr},
    {"LetterClassIsAsciiOnly", L"<1:C>", L"数", 434, nullptr},
    {"OtherClassTakesChinese", L"<1:S><2:^N>", L"数学", 0, L"1=数;2=学"},
    {"RepeatedNumberKeepsLast", L"<1:N{1}>-<1:N{1}>", L"3-4", 0, L"1=4"},
    {"PlaceholderQIsStoredLikeAnyOther", L"<Q:N{1,3}>", L"42", 0, L"Q=42"},
    {"EmptyRuleAcceptsAnything", L"", L"whatever", 0, L""},
    {"EmptyNameAndOptionalRange", L"<1:N{0,2}>", L"", 0, L"1="},
    {"HugeUpperBound", L"<1:X{0,2147483647}>", L"abc", 0, L"1=abc"},
    {"HugeFixedCount", L"<1:X{2147483647}>", L"abc", 434, nullptr},
    {"HugeRunDoesNotOverflow",
     L"<1:X{0,2147483647}><2:X{2147483647,}><3:X{0,2147483647}>", L"abc", 503, nullptr},
    {"InvertedRangeNeverMatches", L"<1:N{3,1}>", L"12345", 476, nullptr},
    {"InvertedBoundsInRun", L"<1:N{3,1}><2:N{1,5}>", L"12345", 503, nullptr},
    {"NegativeFixedCountIsZero", L"<1:N{-2}>x", L"x", 0, L"1="},
    {"NegativeLowerBoundIsZero", L"<1:N{-3,2}>", L"123", 0, L"1=12"},
    {"EmojiIsOneCharacter", L"<1:X{1}><2:X{0,}>", L"😀a.mp3", 0, L"1=😀;2=a.mp3"},
    {"EmojiCountsTowardsFixedWidth", L"<1:S{2}>x", L"😀🎵x", 0, L"1=😀🎵"},
    {"EmojiInLiteral", L"🎵<1:N{1,}>", L"🎵42", 0, L"1=42"},
};

// Each row's name becomes its test name, so names must be unique and made of letters, digits or
// underscores only.
INSTANTIATE_TEST_SUITE_P(Names, MatchOldNameTest, testing::ValuesIn(kMatchCases),
                         [](const testing::TestParamInfo<MatchCase>& info) {
                             return std::string(info.param.name);
                         });

struct BuildCase {
    const char* name;
    const wchar_t* rule;
    const wchar_t* value;  // of placeholder 1, or null for no values
    int sequence;
    int result;
    const wchar_t* newName;  // also what is appended before a failure
    const wchar_t* message;  // on failure
};

class BuildNewNameTest : public testing::TestWithParam<BuildCase> {};

// The sequence argument feeds <Q>, and placeholder 1 is the only old value supplied.
TEST_P(BuildNewNameTest, AssemblesTheName) {
    const BuildCase& c = GetParam();
    PlaceholderValues values;
    // A null value leaves the map empty, so no placeholder can be found.
    if (c.value) values[L"1"] = c.value;
    std::wstring newName;
    RenameError error;
    EXPECT_EQ(BuildNewName(Parse(c.rule), values, c.sequence, newName, &error), c.result);
    // newName is compared even on failure, because elements before the failing one have already
    // been appended.
    EXPECT_EQ(newName, c.newName);
    if (c.result != 0) {
        EXPECT_EQ(error.message, c.message);
    }
}

// A fill element <n:c{w}> pads to width w with c. A digit value such as 7 is filled in front
// (____7), while text such as ab is filled behind (ab___). Longer values are never cut, and
// ranges, missing quantifiers and an empty fill character insert the value unchanged. Placeholder
// numbers compare as text, so 01 is not 1. <Q> always takes the sequence argument, even when an
// old value named Q exists. Widths near INT_MAX are refused, and negative widths add no fill.
const BuildCase kBuildCases[] = {
    {"MissingNumber", L"<9:>", L"a", 1, 571, L"", L"9 not found"},
    {"NumbersAreText", L"<01:>", L"a", 1, 571, L"", L"01 not found"},
    {"EmptyNumberIsNotTheSequence", L"<:Q0{3}>", L"a", 1, 571, L"", L" not found"},
    {"PartialNameBeforeFailure", L"a<1:>b<9:>c", L"x", 1, 571, L"axb", L"9 not found"},
    {"TextFilledBehind", L"<1:_{5}>", L"ab", 1, 0, L"ab___", nullptr},
    {"DigitsFilledInFront", L"<1:_{5}>", L"7", 1, 0, L"____7", nullptr},
    {"LongerValueNotCut", L"<1:0{2}>", L"123", 1, 0, L"123", nullptr},
    {"EmptyValueCountsAsDigits", L"<1:0{2}>", L"", 1, 0, L"00", nullptr},
    {"EmptyClassNoFill", L"<1:{3}>", L"7", 1, 0, L"7", nullptr},
    {"RangeInsertsUnchanged", L"<1:0{2,3}>", L"7", 1, 0, L"7", nullptr},
    {"NoQuantifierUnchanged", L"<1:0>", L"7", 1, 0, L"7", nullptr},
    {"SequenceBare", L"<Q>", nullptr, 12, 0, L"12", nullptr},
    {"SequenceFilled", L"<Q:0{3}>", nullptr, 7, 0, L"007", nullptr},
    {"SequenceWiderThanWidth", L"<Q:0{2}>", nullptr, 123, 0, L"123", nullptr},
    {"SequenceIgnoresOldPieceQ", L"<Q>", L"x", 5, 0, L"5", nullptr},
    {"EmptyRule", L"", L"x", 1, 0, L"", nullptr},
    {"ForbiddenCharactersPassThrough", L"a?b*<1:>", L"c", 1, 0, L"a?b*c", nullptr},
    {"EmojiFillCharacter", L"<1:😀{3}>", L"ab", 1, 0, L"ab😀", nullptr},
    {"EmojiValueIsOneCharacterWide", L"<1:_{2}>", L"😀", 1, 0, L"😀_", nullptr},
    {"HugeWidthRefused", L"x<1:0{2147483647}>", L"7", 1, 591, L"x", L"填充宽度过大"},
    {"HugeSequenceWidthRefused", L"<Q:0{2147483647}>", nullptr, 1, 591, L"", L"填充宽度过大"},
    {"NegativeWidthNoFill", L"<1:0{-5}>", L"7", 1, 0, L"7", nullptr},
};

// Row names become test names, as for the matching table.
INSTANTIATE_TEST_SUITE_P(Rules, BuildNewNameTest, testing::ValuesIn(kBuildCases),
                         [](const testing::TestParamInfo<BuildCase>& info) {
                             return std::string(info.param.name);
                         });

struct FileCase {
    const char* name;
    const wchar_t* path;
    int sequence;
    const wchar_t* newName;
};

class RenameFileNameHelpExamples : public testing::TestWithParam<FileCase> {};

TEST_P(RenameFileNameHelpExamples, GivesTheNewName) {
    const FileCase& c = GetParam();
    std::wstring newName;
    RenameError error;
    // On failure the engine's message is printed with the expectation.
    EXPECT_EQ(RenameFileName(c.path, kHelpOldRule, kHelpNewRule, c.sequence, newName, &error), 0)
        << error.message;
    EXPECT_EQ(newName, c.newName);
}

// Sequence numbers 1–4 become 001–004. Folders are dropped before matching, and only '/' separates
// them.
const FileCase kFileCases[] = {
    {"Maths", L"7xy9.6数学.mp3", 1, L"07_20220906_高级中学001_数学.mp3"},
    {"Chinese", L"8xy9.15语文.mp3", 2, L"08_20220915_高级中学002_语文.mp3"},
    {"Physics", L"12xy10.3物理.mp3", 3, L"12_20221003_高级中学003_物理.mp3"},
    {"Biology", L"13xy10.12生物.mp3", 4, L"13_20221012_高级中学004_生物.mp3"},
    // A backslash is an ordinary character of a folder's name here, not a separator.
    {"BackslashInFolderName", L"/D:\\a/7xy9.6数学.mp3", 1, L"07_20220906_高级中学001_数学.mp3"},
    {"PosixPath", L"/home/u/音乐/12xy10.3物理.mp3", 3, L"12_20221003_高级中学003_物理.mp3"},
    {"MixedSeparators", L"/a\\b/13xy10.12生物.mp3", 4, L"13_20221012_高级中学004_生物.mp3"},
};

INSTANTIATE_TEST_SUITE_P(Files, RenameFileNameHelpExamples, testing::ValuesIn(kFileCases),
                         [](const testing::TestParamInfo<FileCase>& info) {
                             return std::string(info.param.name);
                         });

// RenameFileName's return value tells which stage failed: old rule parsing, matching, new rule
// parsing, or building. error.code and error.message carry the failing element's own report.
TEST(RenameFileNameTest, FailuresTellWhichStage) {
    struct Case {
        const wchar_t* path;
        const wchar_t* oldRule;
        const wchar_t* newRule;
        int result;
        int code;
        const wchar_t* message;
        const wchar_t* newName;
    } cases[] = {
        {L"a.mp3", L"x<1:N", L"<1:>", 622, -290, L"旧文件名匹配规则格式错误", L""},
        // The element's report reaches the caller, who would otherwise see no reason at all.
        {L"a.mp3", L"<1:N{2>", L"<1:>", 622, -238, L"匹配规则格式错误", L""},
        {L"a.mp3", L"<1:N{1}>", L"<1:>", 434, 433, L"文件名与规则不匹配", L""},
        {L"a.mp3", L"<1:X{0,}>", L"<1:>x<2", 629, -290, L"旧文件名匹配规则格式错误", L""},
        {L"a.mp3", L"<1:X{0,}>", L"<1:0{3>", 629, -238, L"匹配规则格式错误", L""},
        {L"a.mp3", L"<1:X{0,}>", L"n_<1:>_<2:>", 632, 570, L"2 not found", L"n_a.mp3_"},
        // The help text writes the sequence number as "<:Q0{3}>", which is the empty number.
        {L"7xy9.6数学.mp3", kHelpOldRule, L"<1:0{2}>_2022<2:0{2}><3:0{2}>_高级中学<:Q0{3}>_<4:><5:>",
         632, 570, L" not found", L"07_20220906_高级中学"},
    };
    // The cases have no names, so SCOPED_TRACE labels each failure with both of its rules.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "old " << testing::PrintToString(std::wstring(c.oldRule))
                                        << " new " << testing::PrintToString(std::wstring(c.newRule)));
        std::wstring newName;
        RenameError error;
        EXPECT_EQ(RenameFileName(c.path, c.oldRule, c.newRule, 1, newName, &error), c.result);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.message, c.message);
        // After a build failure, newName holds what was assembled before the missing placeholder,
        // such as n_a.mp3_ before <2:>.
        EXPECT_EQ(newName, c.newName);
        std::wstring quiet;
        // A null error pointer must not change the result.
        EXPECT_EQ(RenameFileName(c.path, c.oldRule, c.newRule, 1, quiet, nullptr), c.result);
    }
}

TEST(RenameFileNameTest, NullTextsCountAsEmpty) {
    std::wstring newName = L"kept:";
    // Null path and null rules act as empty. An empty new rule adds nothing, so newName keeps its
    // earlier text, which shows that the result is appended rather than assigned.
    EXPECT_EQ(RenameFileName(nullptr, nullptr, nullptr, 1, newName, nullptr), 0);
    EXPECT_EQ(newName, L"kept:");
}

TEST(RenameFileNameTest, HugeRulesStayLinear) {
    // Twenty thousand open-ended placeholders of one class form one run over a long name;
    // neither the bound sums nor the matching may blow up.
    std::wstring oldRule;
    // Creates placeholders 0 to 19999, each bounded by INT_MAX, so a plain int sum of their bounds
    // would not fit.
    for (int i = 0; i < 20000; ++i) oldRule += L"<" + std::to_wstring(i) + L":N{0,2147483647}>";
    const std::wstring name(50000, L'7');
    std::wstring newName;
    RenameError error;
    // The new rule <0:> outputs only the first placeholder's value.
    EXPECT_EQ(RenameFileName(name.c_str(), oldRule.c_str(), L"<0:>", 1, newName, &error), 0);
    EXPECT_EQ(newName, name);  // the first placeholder of the run takes the whole block
}

TEST(SetRenameErrorTest, FormatsAnyLengthAndIgnoresNull) {
    // A null target is ignored without formatting anything.
    SetRenameError(nullptr, 1, L"%ls", L"nothing happens");
    RenameError error{7, L"old"};
    const std::wstring number(100000, L'9');
    // The message is formatted printf-style with no length limit and replaces the previous code
    // and text.
    SetRenameError(&error, 570, L"%ls not found", number.c_str());
    EXPECT_EQ(error.code, 570);
    EXPECT_EQ(error.message, number + L" not found");
    SetRenameError(&error, 3, L"第%d行", 12);
    EXPECT_EQ(error.message, L"第12行");
}

TEST(IsCharInClassTest, FollowsTheClassTable) {
    // Characters: digit, lower and upper ASCII letter, Chinese, underscore, emoji.
    const wchar_t chars[] = {L'7', L'a', L'Z', L'数', L'_', L"😀"[0]};
    struct Row {
        const wchar_t* classText;
        const char* members;  // one '1' or '0' per character above
    } rows[] = {
        {L"N", "100000"},  {L"Q", "100000"},  {L"C", "011000"},  {L"S", "000111"},
        {L"X", "111111"},  {L"^N", "011111"}, {L"^Q", "011111"}, {L"^C", "100111"},
        {L"^S", "111000"}, {L"^X", "000000"}, {L"", "000000"},   {L"D", "000000"},
        {L"NN", "000000"}, {L"^", "000000"},  {L"n", "000000"},  {L"Q0", "000000"},
    };
    for (const Row& row : rows) {
        for (size_t i = 0; i < 6; ++i) {
            // The report names the class and the character's position in the list.
            EXPECT_EQ(IsCharInClass(row.classText, chars[i]), row.members[i] == '1')
                << "class " << testing::PrintToString(std::wstring(row.classText)) << " char "
                << i;
        }
    }
}

}  // namespace
}  // namespace brimsel
