#pragma once
// A strict reader for the JSON lines brimsel-cli writes: enough of JSON to check every
// line is well formed and valid UTF-8, and to read its fields.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brimsel::test {

struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> fields;

    bool Has(const std::string& key) const { return fields.count(key) != 0; }
    const JsonValue& operator[](const std::string& key) const;
};

// The value of a whole text, or nothing when it is not exactly one valid JSON value
// (invalid UTF-8 and raw control characters inside strings included).
std::optional<JsonValue> ParseJson(const std::string& text);

// Every line of output as an object; a line that is not one fails the calling test.
std::vector<JsonValue> ParseJsonLines(const std::string& output);

}  // namespace brimsel::test
