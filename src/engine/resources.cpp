/*
 * Keeps a process-wide list of byte blocks keyed by an ASCII-lower-cased type name and an integer
 * id. RegisterResource adds or replaces an entry, and LoadResourceBytes copies a matching entry's
 * bytes out. Both take the same lock and scan the list linearly. Entries hold only the caller's
 * pointer.
 */
#include "engine/resources.h"

#include <vector>

#include "base/thread.h"

namespace brimsel {

namespace {

struct ResourceEntry {
    std::string type;  // ASCII lower case
    int id = 0;
    const unsigned char* data = nullptr;
    size_t size = 0;
};

// Function-local statics: embedded files register during static initialisation of the
// executable, possibly before any global of this library has been constructed.
std::vector<ResourceEntry>& Registry()
{
    static std::vector<ResourceEntry> entries;
    return entries;
}

nek_cppbase::CNekThread_Mutex& RegistryLock()
{
    static nek_cppbase::CNekThread_Mutex lock;
    return lock;
}

std::string LowerAscii(const char* text)
{
    // A null type name becomes the empty type, so it still registers and matches.
    std::string lower = text != nullptr ? text : "";
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            // Only A–Z are folded; other bytes, including multibyte text, pass unchanged.
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

}  // namespace

void RegisterResource(const char* typeName, int resourceId, const unsigned char* data, size_t size)
{
    // A null pointer is stored with size 0, so a later lookup returns empty instead of reading
    // through null.
    ResourceEntry entry{LowerAscii(typeName), resourceId, data, data != nullptr ? size : 0};
    nek_cppbase::CNekLockGuard guard(RegistryLock());
    for (ResourceEntry& existing : Registry()) {
        if (existing.id == entry.id && existing.type == entry.type) {
            // Replacing in place keeps the entry's position and leaves at most one entry per type
            // and id.
            existing = std::move(entry);
            return;
        }
    }
    Registry().push_back(std::move(entry));
}

std::string LoadResourceBytes(int resourceId, const char* typeName)
{
    const std::string type = LowerAscii(typeName);
    nek_cppbase::CNekLockGuard guard(RegistryLock());
    for (const ResourceEntry& entry : Registry()) {
        if (entry.id == resourceId && entry.type == type) {
            return std::string(reinterpret_cast<const char*>(entry.data), entry.size);
        }
    }
    return {};
}

}  // namespace brimsel
