#include "rename/rename_engine.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace brimsel {

namespace {

constexpr bool kUtf16 = sizeof(wchar_t) == 2;

bool IsHighSurrogate(wchar_t c) { return kUtf16 && c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return kUtf16 && c >= 0xDC00 && c <= 0xDFFF; }

// Offset of every character of text, followed by text.size().
std::vector<size_t> CharacterStarts(std::wstring_view text) {
    std::vector<size_t> starts;
    starts.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        starts.push_back(i);
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
    }
    starts.push_back(text.size());
    return starts;
}

size_t CharacterCount(std::wstring_view text) {
    if constexpr (!kUtf16) return text.size();
    return CharacterStarts(text).size() - 1;
}

std::wstring_view FirstCharacter(std::wstring_view text) {
    if (text.empty()) return text;
    bool pair = text.size() > 1 && IsHighSurrogate(text[0]) && IsLowSurrogate(text[1]);
    return text.substr(0, pair ? 2 : 1);
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

int FailMatch(RenameError* error, int code) {
    SetRenameError(error, code, L"%ls", kMsgNoMatch);
    return code + 1;
}

// How many characters a placeholder of an old-name rule may take. Without a quantifier it
// takes exactly one; negative bounds (written "{-2}") count as 0.
struct Bounds {
    int64_t lo;
    int64_t hi;
    bool fixed;
};

Bounds BoundsOf(const RuleElement& e) {
    if (e.minCount == -1 && e.maxCount == -1) return {1, 1, true};
    return {std::max<int64_t>(e.minCount, 0), std::max<int64_t>(e.maxCount, 0),
            e.minCount == e.maxCount};
}

// Pads value with the first character of fill up to width characters, in front or behind.
// False when the padding would exceed kMaxFillWidth.
bool Pad(std::wstring& value, int width, std::wstring_view fill, bool inFront,
         RenameError* error) {
    if (fill.empty() || width <= 0) return true;
    size_t have = CharacterCount(value);
    if (have >= static_cast<size_t>(width)) return true;
    if (width > kMaxFillWidth) {
        SetRenameError(error, kBuildFillTooWide - 1, L"%ls", kMsgFillTooWide);
        return false;
    }
    std::wstring padding;
    std::wstring_view one = FirstCharacter(fill);
    for (size_t i = have; i < static_cast<size_t>(width); ++i) padding.append(one);
    value = inFront ? padding + value : value + padding;
    return true;
}

void CopyElementError(const RenameRule& rule, RenameError* error) {
    if (error && !rule.empty() && rule.back().error.code != 0) *error = rule.back().error;
}

}  // namespace

bool IsCharInClass(const std::wstring& classText, wchar_t ch) {
    const bool digit = IsDigit(ch);
    const bool letter = IsLetter(ch);
    if (classText == L"N" || classText == L"Q") return digit;
    if (classText == L"C") return letter;
    if (classText == L"S") return !letter && !digit;
    if (classText == L"X") return true;
    if (classText == L"^N" || classText == L"^Q") return !digit;
    if (classText == L"^C") return !letter;
    if (classText == L"^S") return letter || digit;
    return false;
}

int MatchOldName(const RenameRule& oldRule, const std::wstring& fileName,
                 PlaceholderValues& values, RenameError* error) {
    const std::wstring_view name(fileName);
    const std::vector<size_t> starts = CharacterStarts(name);
    const size_t total = starts.size() - 1;
    size_t pos = 0;  // in characters

    auto piece = [&](size_t from, size_t count) {
        return std::wstring(name.substr(starts[from], starts[from + count] - starts[from]));
    };
    // Class characters from `from`, counting no further than limit: a bound of 2147483647
    // costs no more than the name is long.
    auto countInClass = [&](const std::wstring& classText, size_t from, int64_t limit) {
        size_t n = 0;
        while (from + n < total && static_cast<int64_t>(n) < limit &&
               IsCharInClass(classText, name[starts[from + n]]))
            ++n;
        return n;
    };

    for (size_t i = 0; i < oldRule.size();) {
        const RuleElement& e = oldRule[i];
        if (e.kind != kRulePlaceholder) {
            const std::wstring& literal = e.literalText;
            const size_t offset = starts[pos];
            if (name.size() - offset < literal.size() ||
                name.compare(offset, literal.size(), literal) != 0)
                return FailMatch(error, kMatchLiteralFailed - 1);
            // A literal that ends inside a surrogate pair does not match that character.
            auto end = std::lower_bound(starts.begin() + pos, starts.end(), offset + literal.size());
            if (end == starts.end() || *end != offset + literal.size())
                return FailMatch(error, kMatchLiteralFailed - 1);
            pos = static_cast<size_t>(end - starts.begin());
            ++i;
            continue;
        }

        const Bounds b = BoundsOf(e);
        if (b.fixed) {
            if (b.lo > static_cast<int64_t>(total - pos) ||
                countInClass(e.classText, pos, b.lo) < static_cast<size_t>(b.lo))
                return FailMatch(error, kMatchFixedFailed - 1);
            values[e.number] = piece(pos, static_cast<size_t>(b.lo));
            pos += static_cast<size_t>(b.lo);
            ++i;
            continue;
        }

        size_t runEnd = i + 1;
        while (runEnd < oldRule.size() && oldRule[runEnd].kind == kRulePlaceholder &&
               oldRule[runEnd].classText == e.classText)
            ++runEnd;

        if (runEnd == i + 1) {
            size_t taken = countInClass(e.classText, pos, b.hi);
            if (static_cast<int64_t>(taken) < b.lo) return FailMatch(error, kMatchRangeFailed - 1);
            values[e.number] = piece(pos, taken);
            pos += taken;
            ++i;
            continue;
        }

        // A run of placeholders of one class shares the whole class block in order: each
        // gets its minimum, and the surplus goes to the leftmost ones first.
        int64_t sumLo = 0;
        int64_t sumHi = 0;
        bool inverted = false;
        for (size_t j = i; j < runEnd; ++j) {
            const Bounds r = BoundsOf(oldRule[j]);
            sumLo += r.lo;
            sumHi += r.hi;
            // "{3,1}" can never be satisfied alone; in a run it would make the pieces not
            // add up to the block, so the run fails as the lone placeholder would.
            if (r.hi < r.lo) inverted = true;
        }
        const int64_t block = static_cast<int64_t>(countInClass(e.classText, pos, sumHi + 1));
        if (inverted || block < sumLo || block > sumHi) return FailMatch(error, kMatchRunFailed - 1);
        int64_t surplus = block - sumLo;
        for (size_t j = i; j < runEnd; ++j) {
            const Bounds r = BoundsOf(oldRule[j]);
            const int64_t share = std::min(r.hi - r.lo, surplus);
            const size_t take = static_cast<size_t>(r.lo + share);
            values[oldRule[j].number] = piece(pos, take);
            pos += take;
            surplus -= share;
        }
        i = runEnd;
    }
    return 0;
}

int BuildNewName(const RenameRule& newRule, const PlaceholderValues& values, int sequenceNumber,
                 std::wstring& newName, RenameError* error) {
    for (const RuleElement& e : newRule) {
        if (e.kind != kRulePlaceholder) {
            newName += e.literalText;
            continue;
        }
        if (e.number == L"Q") {
            std::wstring text = std::to_wstring(sequenceNumber);
            if (e.minCount == e.maxCount && !Pad(text, e.minCount, e.classText, true, error))
                return kBuildFillTooWide;
            newName += text;
            continue;
        }
        auto found = values.find(e.number);
        if (found == values.end()) {
            SetRenameError(error, kBuildNotFound - 1, kMsgNotFound, e.number.c_str());
            return kBuildNotFound;
        }
        std::wstring text = found->second;
        if (e.minCount != -1 && e.minCount == e.maxCount) {
            // Numbers are padded in front (7 -> 07), anything else behind (ab -> ab___).
            const bool digitsOnly = std::all_of(text.begin(), text.end(), IsDigit);
            if (!Pad(text, e.minCount, e.classText, digitsOnly, error)) return kBuildFillTooWide;
        }
        newName += text;
    }
    return 0;
}

int RenameFileName(const wchar_t* path, const wchar_t* oldRuleText, const wchar_t* newRuleText,
                   int sequenceNumber, std::wstring& newName, RenameError* error) {
    std::wstring directory;
    std::wstring fileName;
    nek_cppbase::SplitDirAndName(std::wstring(path ? path : L""), directory, fileName);

    // The parser leaves a malformed quantifier on the element only; the caller has nothing
    // else to show, so its text is copied into error.
    RenameRule oldRule;
    if (ParseRenameRule(oldRuleText, oldRule, error) != 0) {
        CopyElementError(oldRule, error);
        return kRenameOldRuleInvalid;
    }
    PlaceholderValues values;
    if (int rc = MatchOldName(oldRule, fileName, values, error); rc != 0) return rc;

    RenameRule newRule;
    if (ParseRenameRule(newRuleText, newRule, error) != 0) {
        CopyElementError(newRule, error);
        return kRenameNewRuleInvalid;
    }
    if (BuildNewName(newRule, values, sequenceNumber, newName, error) != 0)
        return kRenameBuildFailed;
    return 0;
}

}  // namespace brimsel
