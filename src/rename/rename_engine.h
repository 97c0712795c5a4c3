#pragma once
// Matching an old file name against an old-name rule and building the new name.
//
// Characters are counted as characters, not code units: where wchar_t is 16-bit a surrogate
// pair (an emoji, say) is one character to every placeholder, as it already is where wchar_t
// is 32-bit. Literal text is still compared code unit by code unit.
#include <map>
#include <string>

#include "rename/rename_rule.h"

namespace brimsel {

// Piece of the old name per placeholder number; a repeated number keeps its last piece.
using PlaceholderValues = std::map<std::wstring, std::wstring>;

// Result codes.
constexpr int kMatchLiteralFailed = 418;       // error 417
constexpr int kMatchFixedFailed = 434;         // error 433
constexpr int kMatchRangeFailed = 476;         // error 475
constexpr int kMatchRunFailed = 503;           // error 502
constexpr int kBuildNotFound = 571;            // error 570, "<number> not found"
constexpr int kBuildFillTooWide = 591;         // error 590
constexpr int kRenameOldRuleInvalid = 622;
constexpr int kRenameNewRuleInvalid = 629;
constexpr int kRenameBuildFailed = 632;

// A fixed width beyond this is refused rather than padded: no file system takes a name
// that long, and "{2147483647}" must not allocate gigabytes.
constexpr int kMaxFillWidth = 1024;

// Whether ch belongs to the class text of an old-name rule ("N", "^C", "X", ...).
bool IsCharInClass(const std::wstring& classText, wchar_t ch);

// Walks oldRule over fileName without backtracking and fills values. Returns 0 (the rest of
// the name after the last element is ignored) or 418, 434, 476, 503 with error set.
int MatchOldName(const RenameRule& oldRule, const std::wstring& fileName,
                 PlaceholderValues& values, RenameError* error);

// Appends the new name built from newRule to newName. "<Q...>" stands for sequenceNumber.
// Returns 0, 571 for a number the old name did not supply, 591 for a fill width above
// kMaxFillWidth; on failure newName holds what was appended before the failing element.
int BuildNewName(const RenameRule& newRule, const PlaceholderValues& values, int sequenceNumber,
                 std::wstring& newName, RenameError* error);

// The whole computation for one file: path is a full path or a bare name (only the text after
// its last "/" or "\" is matched). Appends the new name, without directory, to newName and
// returns 0; otherwise 622 (old rule), the matcher's result, 629 (new rule) or 632 (build).
// A malformed quantifier in either rule is copied into error as -238.
int RenameFileName(const wchar_t* path, const wchar_t* oldRuleText, const wchar_t* newRuleText,
                   int sequenceNumber, std::wstring& newName, RenameError* error);

}  // namespace brimsel
