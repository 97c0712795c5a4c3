/*
 * Parses JSON text into JsonValue trees by recursive descent. A Reader keeps a reference to the
 * text and one cursor; each method consumes one construct from the cursor and returns false at the
 * first byte it cannot accept. Value dispatches on the first byte to Object, Array, String, a
 * literal or Number, and Object and Array call Value again for their members. ParseJson accepts a
 * text only when one value fills it apart from blanks, and ParseJsonLines applies it to each line
 * of program output.
 */
#include "json_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brimsel::test {
namespace {

class Reader {
public:
    // The Reader holds a reference, so text must outlive it; ParseJson uses it within one
    // expression.
    explicit Reader(const std::string& text) : s_(text) {}

    // Trailing blanks are skipped, and anything else left fails the document, so "{} x" is
    // rejected.
    bool Document(JsonValue& value) {
        if (!Value(value)) return false;
        Blank();
        return i_ == s_.size();
    }

private:
    void Blank() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    // The cursor moves only on a full match. Near the end, compare sees fewer characters than the
    // word and fails.
    bool Literal(const char* word) {
        const std::string w(word);
        if (s_.compare(i_, w.size(), w) != 0) return false;
        i_ += w.size();
        return true;
    }
    bool Value(JsonValue& v) {
        Blank();
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '{') return Object(v);
        if (c == '[') return Array(v);
        if (c == '"') {
            v.kind = JsonValue::String;
            return String(v.text);
        }
        if (Literal("true")) return v.kind = JsonValue::Bool, v.boolean = true, true;
        if (Literal("false")) return v.kind = JsonValue::Bool, v.boolean = false, true;
        if (Literal("null")) return v.kind = JsonValue::Null, true;
        return Number(v);
    }
    bool Number(JsonValue& v) {
        const size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        const size_t digits = i_;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        // At least one digit is needed, and a leading zero may not be followed by more digits: "0"
        // and "-0" pass, while "01" and "-" fail.
        if (i_ == digits || (s_[digits] == '0' && i_ - digits > 1)) return false;
        if (i_ < s_.size() && s_[i_] == '.') {
            const size_t fraction = ++i_;
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
            // A dot must be followed by a digit: "1." fails and "1.25" passes.
            if (i_ == fraction) return false;
        }
        v.kind = JsonValue::Number;
        // Only the checked span is converted. For "-0.5," strtod sees "-0.5", and the comma stays
        // for the caller.
        v.number = std::strtod(s_.substr(start, i_ - start).c_str(), nullptr);
        return true;
    }
    // Picks 1 to 4 bytes by range. 0xE9 gives 0xC3 0xA9, since 0xE9 >> 6 is 3 and 0xE9 & 0x3F is
    // 0x29.
    static void PutUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Reads exactly 4 hex digits of either case. "00e9" gives 0xE9; fewer than 4 characters left,
    // or a non-hex digit, fails.
    bool Hex4(unsigned& cp) {
        if (i_ + 4 > s_.size()) return false;
        cp = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = s_[i_++];
            cp <<= 4;
            if (h >= '0' && h <= '9') cp |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') cp |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') cp |= static_cast<unsigned>(h - 'A' + 10);
            else return false;
        }
        return true;
    }
    // One UTF-8 sequence copied as it stands; false when it is not valid.
    bool Utf8(std::string& out) {
        const auto b = [&](size_t k) { return static_cast<unsigned char>(s_[k]); };
        const unsigned char c = b(i_);
        // The lead byte fixes the length. 0x80-0xC1 and 0xF5-0xFF cannot start a sequence and give
        // 0.
        size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (len == 0 || i_ + len > s_.size()) return false;
        unsigned cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k < len; ++k) {
            if ((b(i_ + k) & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b(i_ + k) & 0x3F);
        }
        const unsigned minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        // Rejects overlong forms, surrogates and values above 0x10FFFF. E0 80 80 decodes to 0,
        // below the 3-byte minimum of 0x800, and fails; C3 A9 decodes to 0xE9 and is copied.
        if ((len > 1 && cp < minimum) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        out.append(s_, i_, len);
        i_ += len;
        return true;
    }
    bool String(std::string& out) {
        ++i_;  // opening quote
        while (i_ < s_.size()) {
            const unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            // Raw control characters must be escaped, so a literal newline inside a string fails.
            if (c < 0x20) return false;
            if (c != '\\') {
                if (!Utf8(out)) return false;
                continue;
            }
            if (++i_ >= s_.size()) return false;
            const char e = s_[i_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp = 0;
                    if (!Hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        unsigned low = 0;
                        if (!Literal("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return false;
                    }
                    PutUtf8(out, cp);
                    break;
                }
                default: return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }
    bool Array(JsonValue& v) {
        v.kind = JsonValue::Array;
        ++i_;
        Blank();
        // The empty form is accepted at once. A trailing comma, as in "[1,]", fails when Value
        // meets the bracket.
        if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
        for (;;) {
            JsonValue item;
            if (!Value(item)) return false;
            v.items.push_back(std::move(item));
            Blank();
            if (i_ >= s_.size()) return false;
            if (s_[i_] == ']') return ++i_, true;
            if (s_[i_++] != ',') return false;
        }
    }
    bool Object(JsonValue& v) {
        v.kind = JsonValue::Object;
        ++i_;
        Blank();
        if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
        for (;;) {
            Blank();
            std::string key;
            if (i_ >= s_.size() || s_[i_] != '"' || !String(key)) return false;
            Blank();
            if (i_ >= s_.size() || s_[i_++] != ':') return false;
            JsonValue item;
            if (!Value(item)) return false;
            // A key repeated within one object fails the whole parse.
            if (!v.fields.emplace(key, std::move(item)).second) return false;  // no repeated keys
            Blank();
            if (i_ >= s_.size()) return false;
            if (s_[i_] == '}') return ++i_, true;
            if (s_[i_++] != ',') return false;
        }
    }

    const std::string& s_;
    size_t i_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
    // A missing key yields one shared static default value instead of throwing, so chained lookups
    // work on any value. Has tells absence apart.
    static const JsonValue missing;
    const auto it = fields.find(key);
    return it == fields.end() ? missing : it->second;
}

std::optional<JsonValue> ParseJson(const std::string& text) {
    JsonValue value;
    if (!Reader(text).Document(value)) return std::nullopt;
    return value;
}

std::vector<JsonValue> ParseJsonLines(const std::string& output) {
    std::vector<JsonValue> lines;
    size_t start = 0;
    while (start < output.size()) {
        // After the last newline, start equals the size and the loop ends, so a trailing newline
        // adds no line. An empty line inside the output fails the check below.
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        const std::optional<JsonValue> value = ParseJson(line);
        // A line that fails to parse is reported and dropped; a line that parses but is not an
        // object is reported and kept.
        EXPECT_TRUE(value && value->kind == JsonValue::Object) << "not a JSON object: " << line;
        if (value) lines.push_back(*value);
    }
    return lines;
}

}  // namespace brimsel::test
