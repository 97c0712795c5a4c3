/*
 * Builds the --json event lines. AppendJsonString escapes bytes into a JSON string and uses
 * ValidSequenceLength to keep valid UTF-8 while replacing each bad byte. JsonLine collects fields
 * after "event" and "time" and adds a comma before every key but the first. Path uses the false
 * return of AppendJsonString to add a Base64 copy of the exact bytes. ProgressThrottle limits
 * progress events per job, UtcTimestamp supplies the time field, and ParsePercent reads "N%" text.
 */
#include "cli/json_events.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace brimsel {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t ValidSequenceLength(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    size_t len = 0;
    // Only the second byte has tighter bounds for E0, ED, F0 and F4; later continuation bytes
    // always allow 0x80..0xBF.
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        // Example: E0 80 80 is rejected because its second byte must be at least 0xA0.
        if (c == 0xE0) lo = 0xA0;  // overlong
        if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;  // overlong
        if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    // Catches a sequence cut off by the end of the input before any byte past the end is read.
    if (i + len > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (size_t k = 2; k < len; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return len;
}

}  // namespace

bool AppendJsonString(std::string& out, std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    bool exact = true;
    out += '"';
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const size_t len = ValidSequenceLength(bytes, i);
        // Replaces one byte and resumes at the next, so "\xC3(" becomes U+FFFD followed by "(".
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            exact = false;
            ++i;
            continue;
        }
        if (len > 1) {
            out.append(bytes.substr(i, len));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
        i += len;
    }
    out += '"';
    return exact;
}

std::string Base64(std::string_view bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 0x3F];
    }
    // Handles a remainder of one or two bytes; one byte "M" gives "TQ==", and two bytes give three
    // letters and one '='.
    if (i < bytes.size()) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 0x3F];
        out += kAlphabet[(v >> 12) & 0x3F];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

JsonLine::JsonLine(std::string_view event) : text_(1, '{') {
    Text("event", event);
    Text("time", UtcTimestamp());
}

void JsonLine::Key(std::string_view key) {
    // The constructor leaves text_ as "{", so a size above 1 means a field came before and needs a
    // comma.
    if (text_.size() > 1) text_ += ',';
    AppendJsonString(text_, key);
    text_ += ':';
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view bytes) {
    Key(key);
    AppendJsonString(text_, bytes);
    return *this;
}

JsonLine& JsonLine::Path(std::string_view key, std::string_view bytes) {
    Key(key);
    // The extra field comes straight after the replaced text, under key + "_base64".
    if (!AppendJsonString(text_, bytes)) Text(std::string(key) + "_base64", Base64(bytes));
    return *this;
}

JsonLine& JsonLine::Int(std::string_view key, int64_t value) {
    Key(key);
    text_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::Number(std::string_view key, double value) {
    Key(key);
    if (!std::isfinite(value)) {
        text_ += "null";
        return *this;
    }
    // to_chars is locale-free: always a '.'.
    char buf[64];
    // Three decimals, then trailing zeros and the point are dropped: 12.5 gives "12.500" and then
    // "12.5"; 3.0 gives "3".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
    // If to_chars fails, the text is empty and "0" is written below.
    std::string number(buf, ec == std::errc() ? end : buf);
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0') number.pop_back();
        if (number.back() == '.') number.pop_back();
    }
    text_ += number.empty() ? "0" : number;
    return *this;
}

JsonLine& JsonLine::Bool(std::string_view key, bool value) {
    Key(key);
    text_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::TextList(std::string_view key, const std::vector<std::string>& items) {
    Key(key);
    text_ += '[';
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text_ += ',';
        AppendJsonString(text_, items[i]);
    }
    text_ += ']';
    return *this;
}

JsonLine& JsonLine::Raw(std::string_view key, std::string_view json) {
    Key(key);
    text_ += json;
    return *this;
}

std::string JsonLine::Finish() { return text_ + "}\n"; }

bool ProgressThrottle::Due(int job, int64_t nowMs) {
    // The first call for a job records its time and is due; after that an event is due once 1000
    // ms have passed since the last due one. Example: 0 is due, 600 is not, 1000 is due.
    auto [it, fresh] = last_.try_emplace(job, nowMs);
    if (fresh) return true;
    if (nowMs - it->second < 1000) return false;
    it->second = nowMs;
    return true;
}

std::string UtcTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds come from the same now as the seconds, so the two parts of the timestamp
    // agree.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
    return buf;
}

bool ParsePercent(std::string_view text, double& percent) {
    // The size check rejects a bare "%"; from_chars must then consume every character before the
    // '%', so "12.3x%" is false.
    if (text.size() < 2 || text.back() != '%') return false;
    text.remove_suffix(1);
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), percent);
    return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace brimsel
