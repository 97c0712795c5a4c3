#pragma once
// Splitting one batch over several machines without talking between them.
#include <cstdint>
#include <string>
#include <string_view>

namespace brimsel {

struct Shard {
    int index = 1;  // 1-based
    int count = 1;
};

// Reads "I/N" with 1 <= I <= N (decimal digits only, no blanks or signs).
bool ParseShard(const std::string& text, Shard& shard);

// The shard (1..count) a key belongs to. The key is the input's path relative to the
// folder argument it came from, as bytes, so machines that mount the same tree at
// different places agree; the hash is fixed (FNV-1a 64 with a final mix), never
// std::hash, whose value may change with the library.
int ShardOfKey(std::string_view key, int count);

}  // namespace brimsel
