#pragma once
// Whether a job's input can be read as a file before any encoder is started for it.
#include <string>

namespace brimsel {

// Empty when path (symbolic links followed) is a regular file we may open for reading;
// otherwise the log text that says why not (after the time stamp, starting with a blank).
// Anything else (a named pipe, socket, device or folder) could block the encoder forever
// or make it read what is no file of the user's, so nothing is run for it.
std::string InputFileProblem(const std::string& path);

}  // namespace brimsel
