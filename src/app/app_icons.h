#pragma once
// Brimsel's own button pictures, drawn in code so that they need no image
// plug-in and look the same on every desktop.
#include <QIcon>

namespace brimsel {

// The picture of a ribbon command (see view/control_ids.h); a neutral square for others.
QIcon CommandIcon(int commandId);
// The window icon.
QIcon AppIcon();

}  // namespace brimsel
