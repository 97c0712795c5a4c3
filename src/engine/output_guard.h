#pragma once
// What happens to a job's output around one encoder run: the checks before it starts, the
// hidden temporary file the encoder writes instead, and the publishing rename after a verified
// success. Whatever ends the run otherwise (failure, stop, shutdown, an exception), the
// temporary file is removed and the output name is left as it was.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/output_registry.h"

namespace brimsel {

class JobTable;
struct ConvertTask;

class OutputGuard {
public:
    OutputGuard(JobTable& table, const ConvertTask& job);
    ~OutputGuard();
    OutputGuard(const OutputGuard&) = delete;
    OutputGuard& operator=(const OutputGuard&) = delete;

    // Checks the output of argv and points argv at the temporary file. false when the job must
    // not run: reason is the short reason, detail a log text naming the output file.
    bool Prepare(std::vector<std::string>& argv, std::wstring& reason, std::string& detail);

    // After a run that succeeded: the temporary file must exist and hold something; it then
    // takes the output's name in one step. false (with the reason) when it cannot.
    bool Publish(std::wstring& reason);

    // Empty when the command writes no plain file; such a run is not guarded.
    const std::string& outputFile() const { return outputFile_; }
    const std::string& temporaryFile() const { return temporaryFile_; }

private:
    bool Refuse(const wchar_t* reason, std::wstring& outReason, std::string& detail) const;

    JobTable& table_;
    int32_t jobId_;
    std::string inputPath_;
    std::string outputFile_;
    std::string temporaryFile_;
    bool overwrite_ = false;
    bool published_ = false;
    std::optional<OutputReservation> reservation_;
};

}  // namespace brimsel
