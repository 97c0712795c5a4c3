#pragma once
// Bytes linked into the executable at build time, found by type and id.
#include <cstddef>
#include <string>

namespace brimsel {

// A copy of the bytes registered as (typeName, resourceId); empty when there are none
// or they are empty. Type names match without regard to ASCII case ("BIN" finds "bin").
std::string LoadResourceBytes(int resourceId, const char* typeName);

// Makes data[0, size) findable as (typeName, resourceId). The bytes are not copied: they
// must live as long as the process (linked-in data does). Registering the same type and
// id again replaces the earlier entry. Safe to call from any thread.
void RegisterResource(const char* typeName, int resourceId, const unsigned char* data, size_t size);

// Registers at static-initialisation time; the sources that the build generates for
// embedded files define one of these each.
struct ResourceRegistration {
    ResourceRegistration(const char* typeName, int resourceId, const unsigned char* data,
                         size_t size)
    {
        RegisterResource(typeName, resourceId, data, size);
    }
};

}  // namespace brimsel
