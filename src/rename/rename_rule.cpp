/*
 * Splits rename rule text into a flat list of elements: literal runs and placeholders between "<"
 * and ">". ParseRenameRule scans for each "<", files the text before it as a literal, and hands
 * the body up to the next ">" to ParsePlaceholderBody. That function cuts the body into a number,
 * a class and optional "{min,max}" bounds, which BoundValue reads. Elements are appended in text
 * order to whatever the rule already holds.
 */
#include "rename/rename_rule.h"

#include <climits>
#include <cstdint>

namespace brimsel {

namespace {

// Reads a bound the way the C library's wide-text-to-int does: leading blanks, an optional
// sign, then digits up to the first non-digit; no digits give 0. Saturates instead of
// overflowing so that "{99999999999}" cannot wrap into a negative count.
int BoundValue(std::wstring_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // The cap is INT_MAX + 1 rather than INT_MAX so that "-2147483648" negates to exactly
        // INT_MIN; "99999999999" stops at INT_MAX + 1 and returns INT_MAX.
        if (value > int64_t{INT_MAX} + 1) value = int64_t{INT_MAX} + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

int ParsePlaceholderBody(std::wstring_view body, RuleElement& element) {
    element.kind = kRulePlaceholder;
    size_t colon = body.find(L':');
    if (colon == std::wstring_view::npos) {
        // With no colon the whole body is the number: "<3>" gives number "3", an empty class and
        // both counts -1.
        element.number.assign(body);
        return 0;
    }
    element.number.assign(body.substr(0, colon));
    std::wstring_view classAndBounds = body.substr(colon + 1);
    // A body such as "2:" gives number "2" and nothing else.
    if (classAndBounds.empty()) return 0;
    size_t brace = classAndBounds.find(L'{');
    if (brace == std::wstring_view::npos) {
        element.classText.assign(classAndBounds);
        return 0;
    }
    if (classAndBounds.back() != L'}') {
        element.error.code = kErrBadQuantifier;
        element.error.message = kMsgQuantifierFormat;
        return kBodyBadQuantifier;
    }
    // Drops both braces: for "d{3,5}" the size is 6 and the brace is at 1, so bounds is the 3
    // characters "3,5".
    std::wstring_view bounds = classAndBounds.substr(brace + 1, classAndBounds.size() - brace - 2);
    size_t comma = bounds.find(L',');
    if (comma == std::wstring_view::npos) {
        // One number sets both counts: "{4}" gives 4 and 4, while "{}" reads no digits and gives 0
        // and 0.
        element.minCount = element.maxCount = BoundValue(bounds);
    } else {
        std::wstring_view upper = bounds.substr(comma + 1);
        element.minCount = BoundValue(bounds.substr(0, comma));
        // "{3,}" leaves upper empty, so max becomes kOpenUpperBound; "{,5}" gives min 0 from the
        // empty lower text.
        element.maxCount = upper.empty() ? kOpenUpperBound : BoundValue(upper);
    }
    element.classText.assign(classAndBounds.substr(0, brace));
    return 0;
}

int ParseRenameRule(const wchar_t* text, RenameRule& rule, RenameError* error) {
    if (!text) return kParseOk;
    std::wstring_view rest(text);
    size_t pending = 0;
    size_t pos = 0;
    while ((pos = rest.find(L'<', pos)) != std::wstring_view::npos) {
        if (pos > pending) {
            RuleElement literal;
            literal.literalText.assign(rest.substr(pending, pos - pending));
            rule.push_back(std::move(literal));
        }
        size_t close = rest.find(L'>', pos + 1);
        if (close == std::wstring_view::npos) {
            SetRenameError(error, kErrUnclosedPlaceholder, L"%ls", kMsgRuleFormat);
            return kParseUnclosedPlaceholder;
        }
        RuleElement placeholder;
        int rc = ParsePlaceholderBody(rest.substr(pos + 1, close - pos - 1), placeholder);
        // The element is pushed even on failure, so the caller finds the failing placeholder last
        // in rule, carrying its error.
        rule.push_back(std::move(placeholder));
        if (rc != 0 || rule.back().error.code != 0) return kParseBadQuantifier;
        // Scanning resumes after ">", so a ">" outside any placeholder stays in the next literal.
        pos = pending = close + 1;
    }
    if (pending < rest.size()) {
        RuleElement literal;
        literal.literalText.assign(rest.substr(pending));
        rule.push_back(std::move(literal));
    }
    return kParseOk;
}

}  // namespace brimsel
