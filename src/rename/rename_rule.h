#pragma once
// The rename rule language: a rule is literal text and "<number:class{min,max}>" placeholders.
// The same parser reads old-name rules (which cut a name into pieces) and new-name rules
// (which put the pieces together again); the two kinds differ only in how placeholders are used.
#include <string>
#include <string_view>
#include <vector>

#include "rename/rename_error.h"

namespace brimsel {

constexpr int kRuleLiteral = 0;
constexpr int kRulePlaceholder = 1;
constexpr int kOpenUpperBound = 2147483647;

struct RuleElement {
    int kind = kRuleLiteral;
    RenameError error;           // set only on a placeholder whose quantifier is malformed
    std::wstring literalText;    // literal run only
    std::wstring number;         // placeholder only: text between "<" and the first ":"
    std::wstring classText;      // placeholder only: text between ":" and "{" (or the end)
    int minCount = -1;           // -1: no quantifier
    int maxCount = -1;           // -1: no quantifier; kOpenUpperBound for "{n,}"
};

using RenameRule = std::vector<RuleElement>;

// Result codes.
constexpr int kParseOk = 0;
constexpr int kParseUnclosedPlaceholder = 291;   // error: -290
constexpr int kParseBadQuantifier = 298;         // element error: -238
constexpr int kBodyBadQuantifier = 239;

constexpr int kErrUnclosedPlaceholder = -290;
constexpr int kErrBadQuantifier = -238;

// Appends the elements of text (null counts as empty) to rule. Returns 0, 291 for a "<"
// without a later ">" (error gets -290), or 298 when a placeholder's quantifier is malformed
// (error untouched; the failing element, last in rule, carries -238). On failure rule keeps
// what was appended before.
int ParseRenameRule(const wchar_t* text, RenameRule& rule, RenameError* error);

// Fills element from a placeholder body (the text between "<" and ">"). Returns 0, or 239
// with element.error set to -238 when the quantifier does not end the body with "}".
int ParsePlaceholderBody(std::wstring_view body, RuleElement& element);

}  // namespace brimsel
