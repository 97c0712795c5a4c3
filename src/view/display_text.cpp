/*
 * Copies the wide text, swaps each escaped-byte character for U+FFFD and builds a QString from it,
 * leaving the input untouched.
 */
#include "view/display_text.h"

#include <string>

#include "base/text.h"

namespace brimsel {

QString DisplayText(std::wstring_view wide) {
    std::wstring shown(wide);
    for (wchar_t& c : shown) {
        if (nek_cppbase::IsEscapedByteChar(c)) c = static_cast<wchar_t>(0xFFFD);
    }
    return QString::fromWCharArray(shown.data(), static_cast<qsizetype>(shown.size()));
}

}  // namespace brimsel
