#pragma once
// The fixed texts of the rename dialog: the rule language's help and the initial rules.
#include <QString>

namespace brimsel {

// The 42 lines of the help pane, each ended by a line feed.
QString RenameHelpText();

// What the two rule fields hold when the dialog opens.
QString InitialOldRule();
QString InitialNewRule();

}  // namespace brimsel
