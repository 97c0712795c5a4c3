/*
 * Divides one batch among several machines with no contact between them. ParseShard reads "I/N"
 * into a Shard and leaves the target untouched on failure. ShardOfKey hashes an input's key with a
 * fixed hash and maps the result to a shard number from 1 to count.
 */
#include "cli/shard.h"

#include <charconv>

namespace brimsel {
namespace {

bool ParsePositive(std::string_view text, int& value) {
    // Nine digits at most keeps the value within int range (999,999,999). The digit loop rejects
    // '-', '+' and blanks, and the value check rejects 0; leading zeros such as "01" are accepted.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size() && value >= 1;
}

}  // namespace

bool ParseShard(const std::string& text, Shard& shard) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) return false;
    Shard parsed;
    if (!ParsePositive(std::string_view(text).substr(0, slash), parsed.index) ||
        !ParsePositive(std::string_view(text).substr(slash + 1), parsed.count) || parsed.index > parsed.count)
        return false;
    shard = parsed;
    return true;
}

int ShardOfKey(std::string_view key, int count) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    // FNV's low bits follow the last bytes closely (names ending in 01, 02, ...); the
    // splitmix64 finaliser spreads every bit before the modulo.
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    // A count of 1 or less always gives shard 1; otherwise the hash modulo count is shifted into
    // the range 1..count.
    return count <= 1 ? 1 : static_cast<int>(h % static_cast<uint64_t>(count)) + 1;
}

}  // namespace brimsel
