/*
 * Tests ParseRenameRule and ParsePlaceholderBody by what they return and the elements they leave
 * behind. A table of rule texts, each with its expected return value and a one-line picture of the
 * parsed rule, drives a parameterised test. Describe flattens a RenameRule into that picture, so a
 * whole parse is checked with a single comparison. Separate tests cover what lands in the caller's
 * RenameError versus the element's own error, null arguments, appending to a rule that already
 * holds elements, and the placeholder-body parser on its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "rename/rename_rule.h"

namespace brimsel {
namespace {

// "[literal]" or "<number|class|min|max>" per element, separated by blanks.
std::wstring Describe(const RenameRule& rule) {
    std::wstring out;
    for (const RuleElement& e : rule) {
        if (!out.empty()) out += L' ';
        if (e.kind == kRuleLiteral) {
            out += L"[" + e.literalText + L"]";
        } else {
            // A placeholder prints as number|class|min|max, with the counts in decimal. This keeps
            // the -1 of a missing quantifier and the 2147483647 of an open bound visible:
            // "<1:N{3,}>" prints "<1|N|3|2147483647>".
            out += L"<" + e.number + L"|" + e.classText + L"|" + std::to_wstring(e.minCount) +
                   L"|" + std::to_wstring(e.maxCount) + L">";
        }
    }
    return out;
}

// name becomes the gtest case name, so it must be unique and alphanumeric. elements is the
// expected Describe output, and it is checked even when result is nonzero.
struct ParseCase {
    const char* name;
    const wchar_t* text;
    int result;
    const wchar_t* elements;
};

class ParseRenameRuleTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseRenameRuleTest, GivesElements) {
    const ParseCase& c = GetParam();
    RenameRule rule;
    RenameError error;
    // The error filled here is not inspected; the ParseRenameRuleErrors tests check its fields.
    EXPECT_EQ(ParseRenameRule(c.text, rule, &error), c.result);
    // On a failing parse this pins down which elements survive. In "BadQuantifierStopsParsing",
    // "[ab]" and the broken placeholder remain, and nothing after it does.
    EXPECT_EQ(Describe(rule), c.elements);
}

// Counts outside int saturate instead of wrapping ("OverlongBoundSaturates"). A placeholder whose
// quantifier lacks its closing brace keeps its number but loses its class and counts.
const ParseCase kParseCases[] = {
    {"Empty", L"", 0, L""},
    {"PlainLiteral", L"abc", 0, L"[abc]"},
    {"MetaCharactersOutsidePlaceholderAreLiteral", L"a>b{c}^d:e", 0, L"[a>b{c}^d:e]"},
    {"HelpOldRule", L"<1:N{1,2}>xy<2:N{1,2}>.<3:N{1,2}><4:^N{0,1}><5:X{0,}>", 0,
     L"<1|N|1|2> [xy] <2|N|1|2> [.] <3|N|1|2> <4|^N|0|1> <5|X|0|2147483647>"},
    {"HelpNewRule", L"<1:0{2}>_2022<2:0{2}><3:0{2}>_高级中学<Q:0{3}>_<4:><5:>", 0,
     L"<1|0|2|2> [_2022] <2|0|2|2> <3|0|2|2> [_高级中学] <Q|0|3|3> [_] <4||-1|-1> <5||-1|-1>"},
    {"EmptyNumberWithClassQ0", L"<:Q0{3}>", 0, L"<|Q0|3|3>"},
    {"BodyWithoutColonIsTheNumber", L"<abc>", 0, L"<abc||-1|-1>"},
    {"EmptyBody", L"<>", 0, L"<||-1|-1>"},
    {"EmptySpec", L"<1:>", 0, L"<1||-1|-1>"},
    {"ClassWithoutQuantifier", L"<1:N>", 0, L"<1|N|-1|-1>"},
    {"OpenUpperBound", L"<1:N{3,}>", 0, L"<1|N|3|2147483647>"},
    {"MissingLowerBound", L"<1:N{,4}>", 0, L"<1|N|0|4>"},
    {"EmptyBraces", L"<1:N{}>", 0, L"<1|N|0|0>"},
    {"OnlyFirstCommaSplits", L"<1:N{1,2,3}>", 0, L"<1|N|1|2>"},
    {"InvertedBoundsKept", L"<1:N{3,1}>", 0, L"<1|N|3|1>"},
    {"NegativeBoundKept", L"<1:N{-2}>", 0, L"<1|N|-2|-2>"},
    {"NonDigitBoundIsZero", L"<1:N{x}>", 0, L"<1|N|0|0>"},
    {"BlanksAndSignBeforeDigits", L"<1:N{ +7x,}>", 0, L"<1|N|7|2147483647>"},
    {"LargestBound", L"<1:X{0,2147483647}>", 0, L"<1|X|0|2147483647>"},
    {"OverlongBoundSaturates", L"<1:X{99999999999,-99999999999}>", 0,
     L"<1|X|2147483647|-2147483648>"},
    {"BoundsTextUpToFinalBrace", L"<1:N{1}{2}>", 0, L"<1|N|1|1>"},
    {"ExtraClosingBrace", L"<1:N{1,2}}>", 0, L"<1|N|1|2>"},
    {"EmptyClassWithQuantifier", L"<1:{3}>", 0, L"<1||3|3>"},
    {"LessThanInsideBody", L"<1<2:N{1}>", 0, L"<1<2|N|1|1>"},
    {"OnlyFirstColonSplits", L"<1:a:b>", 0, L"<1|a:b|-1|-1>"},
    {"NonBmpInLiteralAndNumber", L"😀<🎵:X{1}>", 0, L"[😀] <🎵|X|1|1>"},
    {"UnclosedKeepsLiteralBefore", L"x<1:N{1}", 291, L"[x]"},
    {"UnclosedAfterPlaceholder", L"<1:N>y<", 291, L"<1|N|-1|-1> [y]"},
    {"QuantifierWithoutFinalBrace", L"<1:N{2>", 298, L"<1||-1|-1>"},
    {"BadQuantifierStopsParsing", L"ab<1:N{2>cd<2:N>", 298, L"[ab] <1||-1|-1>"},
};

// gtest rejects duplicate or non-alphanumeric names, which is why each ParseCase carries an
// explicit name.
INSTANTIATE_TEST_SUITE_P(Rules, ParseRenameRuleTest, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                             return std::string(info.param.name);
                         });

// An unclosed placeholder is reported at rule level: the parse returns 291, and the caller's error
// gets -290 and its message.
TEST(ParseRenameRuleErrors, UnclosedPlaceholderReportsToCaller) {
    RenameRule rule;
    RenameError error;
    ASSERT_EQ(ParseRenameRule(L"x<1:N{1}", rule, &error), 291);
    EXPECT_EQ(error.code, -290);
    EXPECT_EQ(error.message, L"旧文件名匹配规则格式错误");
}

// A bad quantifier returns 298 and leaves the caller's error at its defaults. The code -238 and
// its message travel on the last element instead.
TEST(ParseRenameRuleErrors, MalformedQuantifierIsCarriedByTheElement) {
    RenameRule rule;
    RenameError error;
    ASSERT_EQ(ParseRenameRule(L"<1:N{2>", rule, &error), 298);
    EXPECT_EQ(error.code, 0);
    EXPECT_TRUE(error.message.empty());
    ASSERT_EQ(rule.size(), 1u);
    EXPECT_EQ(rule.back().number, L"1");
    EXPECT_EQ(rule.back().error.code, -238);
    EXPECT_EQ(rule.back().error.message, L"匹配规则格式错误");
}

// A null text parses as empty, and a null error pointer is accepted on both failing paths.
TEST(ParseRenameRuleErrors, NullTextAndNullErrorAreAccepted) {
    RenameRule rule;
    EXPECT_EQ(ParseRenameRule(nullptr, rule, nullptr), 0);
    EXPECT_TRUE(rule.empty());
    EXPECT_EQ(ParseRenameRule(L"a<b", rule, nullptr), 291);
    EXPECT_EQ(ParseRenameRule(L"<b:{>", rule, nullptr), 298);
}

// The rule is not cleared first, so the elements from the second parse follow those from the
// first.
TEST(ParseRenameRuleErrors, AppendsToWhatTheRuleHolds) {
    RenameRule rule;
    ASSERT_EQ(ParseRenameRule(L"a", rule, nullptr), 0);
    ASSERT_EQ(ParseRenameRule(L"<1>", rule, nullptr), 0);
    EXPECT_EQ(Describe(rule), L"[a] <1||-1|-1>");
}

// On its own the body parser reports a bad quantifier as 239, not the 298 that ParseRenameRule
// returns. An empty body still yields a placeholder element.
TEST(ParsePlaceholderBodyTest, FillsOrRejectsTheElement) {
    RuleElement ok;
    EXPECT_EQ(ParsePlaceholderBody(L"7:N{1,2}", ok), 0);
    EXPECT_EQ(ok.kind, kRulePlaceholder);
    EXPECT_EQ(ok.number, L"7");
    EXPECT_EQ(ok.classText, L"N");
    EXPECT_EQ(ok.minCount, 1);
    EXPECT_EQ(ok.maxCount, 2);

    RuleElement empty;
    EXPECT_EQ(ParsePlaceholderBody(std::wstring_view(), empty), 0);
    EXPECT_EQ(empty.kind, kRulePlaceholder);
    EXPECT_TRUE(empty.number.empty());

    RuleElement bad;
    // On failure the number is kept, while classText stays empty and minCount stays -1.
    EXPECT_EQ(ParsePlaceholderBody(L"1:N{2", bad), 239);
    EXPECT_EQ(bad.error.code, -238);
    EXPECT_EQ(bad.number, L"1");
    EXPECT_TRUE(bad.classText.empty());
    EXPECT_EQ(bad.minCount, -1);
}

}  // namespace
}  // namespace brimsel
