#pragma once
// File names made safe to show: a carriage return, a line feed or an escape sequence in a name
// must not make a list cell or a terminal line read like something else.
#include <string>
#include <string_view>

namespace brimsel {

// C0 controls, DEL and C1 controls (U+0080 to U+009F).
bool IsControlChar(wchar_t c);
bool HasControlChar(std::wstring_view text);

// Each control character written visibly: \t \n \r, otherwise \xHH (C0, DEL) or \u0085 (C1).
std::wstring EscapeControlChars(std::wstring_view text);

// The same for narrow bytes going to a terminal: valid UTF-8 is kept except control
// characters, which are escaped as above; a byte that is not valid UTF-8 becomes \xHH.
std::string EscapeForTerminal(std::string_view bytes);

}  // namespace brimsel
