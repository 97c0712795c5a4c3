#pragma once
// Which job writes which output file in this run of the program, so that no job starts on a
// file that another job is writing or has already written from a different input.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "engine/output_file.h"

namespace brimsel {

class OutputRegistry {
public:
    // Takes outputFile for the job. Refused while another job writes it, and when a job of a
    // different input file published it earlier; a finished job of the same input may be
    // replaced (a deliberate re-conversion). inputKey names the input file (see InputKeyOf).
    bool Reserve(int32_t jobId, const std::string& inputKey, const std::string& outputFile);
    // The job's run ended: with published, the file now belongs to its input for good.
    void Finish(int32_t jobId, const std::string& outputFile, bool published);

    // Device and inode of the input when it exists, else its normalised path.
    static std::string InputKeyOf(const std::string& inputPath);

    // Identity of a row's input, looked up once per job (inputs do not move under a batch).
    FileIdentity InputIdentity(int32_t jobId, const std::string& inputPath);

private:
    struct Entry {
        int32_t writer = -1;            // the job writing now, -1 for none
        std::string writerInput;
        std::string publishedInput;     // input of the last published run; empty for none
    };
    std::mutex mutex_;  // never held while taking tasksLock or stopLock
    std::map<std::string, Entry> entries_;
    std::map<int32_t, FileIdentity> inputIds_;
};

// Holds a reservation for the length of one run; releases it as failed unless told otherwise.
class OutputReservation {
public:
    OutputReservation(OutputRegistry& registry, int32_t jobId, std::string outputFile)
        : registry_(registry), jobId_(jobId), outputFile_(std::move(outputFile)) {}
    ~OutputReservation() { registry_.Finish(jobId_, outputFile_, published_); }
    OutputReservation(const OutputReservation&) = delete;
    OutputReservation& operator=(const OutputReservation&) = delete;
    void MarkPublished() { published_ = true; }

private:
    OutputRegistry& registry_;
    int32_t jobId_;
    std::string outputFile_;
    bool published_ = false;
};

}  // namespace brimsel
