/*
 * Tracks, under one mutex, which job is writing each output file and from which input key the file
 * was last published, so that Reserve can refuse a clash and Finish can record or drop the claim.
 * Input keys come from InputKeyOf, and InputIdentity caches one identity per job.
 */
#include "engine/output_registry.h"

namespace brimsel {

bool OutputRegistry::Reserve(int32_t jobId, const std::string& inputKey, const std::string& outputFile) {
    std::lock_guard<std::mutex> guard(mutex_);
    // operator[] creates an empty entry (writer -1, nothing published) for a new file, which the
    // checks below always accept.
    Entry& entry = entries_[outputFile];
    if (entry.writer != -1 && entry.writer != jobId) return false;
    if (!entry.publishedInput.empty() && entry.publishedInput != inputKey) return false;
    entry.writer = jobId;
    entry.writerInput = inputKey;
    return true;
}

void OutputRegistry::Finish(int32_t jobId, const std::string& outputFile, bool published) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = entries_.find(outputFile);
    if (it == entries_.end() || it->second.writer != jobId) return;
    Entry& entry = it->second;
    // Only a published run turns the claim into a lasting one; a failed run leaves the earlier
    // published input in place.
    if (published) entry.publishedInput = entry.writerInput;
    entry.writer = -1;
    entry.writerInput.clear();
    // An entry with no writer and no published input carries nothing, so the map keeps only files
    // in use or published.
    if (entry.publishedInput.empty()) entries_.erase(it);
}

std::string OutputRegistry::InputKeyOf(const std::string& inputPath) {
    const FileIdentity id = IdentityOf(inputPath);
    // Two spellings of one existing file, or two hard links to it, give the same key.
    if (id.exists) return std::to_string(id.device) + ":" + std::to_string(id.inode);
    return "path:" + NormalisedAbsolutePath(inputPath);
}

FileIdentity OutputRegistry::InputIdentity(int32_t jobId, const std::string& inputPath) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = inputIds_.find(jobId);
        if (it != inputIds_.end()) return it->second;
    }
    const FileIdentity id = IdentityOf(inputPath);  // outside the lock: a slow disk holds up no one
    std::lock_guard<std::mutex> guard(mutex_);
    // emplace keeps an entry stored meanwhile by another thread for the same job.
    inputIds_.emplace(jobId, id);
    return id;
}

}  // namespace brimsel
