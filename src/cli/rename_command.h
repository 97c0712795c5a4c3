#pragma once
// brimsel-cli rename: the batch rename tool without a window.
#include <ostream>
#include <string>
#include <vector>

namespace brimsel {

extern const char* const kRenameUsage;

// args are the words after "rename": --old RULE --new RULE [--dry-run] FILE..., or --undo, or
// --recover[=restore|finish].
// Prints "FILE → NEW" or "FILE: reason" per file on out (the sequence number of "<Q>" is the
// file's 1-based position; control characters escaped) and renames unless --dry-run. With
// progressOnTerminal a batch that takes more than a moment shows its progress on stderr.
// Ctrl-C, SIGTERM and SIGHUP during a batch roll back or finish the phase it is in. Returns 0
// when every file was (or, with --dry-run, would be) renamed, 1 when any was not, 2 for a
// usage error (on err), 130 when a signal stopped the batch.
int RunRenameCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     bool progressOnTerminal = false);

}  // namespace brimsel
