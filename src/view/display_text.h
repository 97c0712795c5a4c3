#pragma once
// Wide text of the core as the widgets show it.
#include <QString>
#include <string_view>

namespace brimsel {

// A file name byte that is not valid UTF-8 travels through the core as a kept byte; on
// screen it reads as U+FFFD while the core still hands the real bytes to the encoder.
QString DisplayText(std::wstring_view wide);

}  // namespace brimsel
