#pragma once
// brimsel-cli --json: one JSON object per line for each event of a batch.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brimsel {

// Appends bytes as a JSON string literal, quotes included. Valid UTF-8 is copied; '"', '\'
// and control characters are escaped; every byte that is not part of a valid UTF-8
// sequence (overlong forms and surrogates included) becomes U+FFFD. Returns false when
// a byte was replaced, so the caller can add the exact bytes beside it.
bool AppendJsonString(std::string& out, std::string_view bytes);

std::string Base64(std::string_view bytes);

// Builds one event line: {"event":…,"time":…, fields…}\n. Fields keep the order they are added in.
class JsonLine {
public:
    explicit JsonLine(std::string_view event);
    JsonLine& Text(std::string_view key, std::string_view bytes);
    // A path: text as above, plus "<key>_base64" with the exact bytes when it is not valid UTF-8.
    JsonLine& Path(std::string_view key, std::string_view bytes);
    JsonLine& Int(std::string_view key, int64_t value);
    JsonLine& Number(std::string_view key, double value);
    JsonLine& Bool(std::string_view key, bool value);
    JsonLine& TextList(std::string_view key, const std::vector<std::string>& items);
    JsonLine& Raw(std::string_view key, std::string_view json);  // value already JSON
    std::string Finish();

private:
    void Key(std::string_view key);
    std::string text_;
};

// Progress events at most once per second per job.
class ProgressThrottle {
public:
    bool Due(int job, int64_t nowMs);

private:
    std::map<int, int64_t> last_;
};

// UTC time "YYYY-MM-DDThh:mm:ss.mmmZ": logs of several machines sort together.
std::string UtcTimestamp();

// "12.3%" → 12.3; false when the text is no percentage.
bool ParsePercent(std::string_view text, double& percent);

}  // namespace brimsel
