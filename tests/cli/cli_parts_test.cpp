// The pieces of brimsel-cli that scripts rely on byte for byte: shard choice, JSON text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/batch_events.h"
#include "cli/json_events.h"
#include "cli/shard.h"
#include "json_reader.h"

namespace brimsel {
namespace {

TEST(Shard, AcceptsOnlyIOverNWithIInRange) {
    struct Case {
        const char* text;
        bool ok;
        int index, count;
    };
    // Only digits on each side of a single '/', with 1 <= index <= count; signs, blanks, decimals,
    // hex, extra parts, a zero count and a count too large are refused.
    const Case cases[] = {
        {"1/3", true, 1, 3},     {"3/3", true, 3, 3},    {"1/1", true, 1, 1},   {"10/12", true, 10, 12},
        {"0/3", false, 0, 0},    {"4/3", false, 0, 0},   {"a/b", false, 0, 0},  {"1/0", false, 0, 0},
        {"", false, 0, 0},       {"1", false, 0, 0},     {"1/", false, 0, 0},   {"/3", false, 0, 0},
        {"-1/3", false, 0, 0},   {"+1/3", false, 0, 0},  {" 1/3", false, 0, 0}, {"1/3 ", false, 0, 0},
        {"1/3/4", false, 0, 0},  {"1.0/3", false, 0, 0}, {"0x1/3", false, 0, 0},
        {"1/99999999999", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at 7/9 shows whether a refused parse left the shard as it was.
        Shard shard{7, 9};
        EXPECT_EQ(ParseShard(c.text, shard), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(shard.index, c.index) << c.text;
            EXPECT_EQ(shard.count, c.count) << c.text;
        } else {
            EXPECT_EQ(shard.index, 7) << "a refused form leaves the shard alone: " << c.text;
        }
    }
}

// Machines running different builds must still agree, so the hash of a key is pinned.
TEST(Shard, KeyToShardIsFixedAndSpreadsEvenly) {
    // Shards are numbered from 1, so with one shard every key, the empty one included, lands in
    // shard 1.
    EXPECT_EQ(ShardOfKey("", 1), 1);
    EXPECT_EQ(ShardOfKey("album/01.flac", 1), 1);
    EXPECT_EQ(ShardOfKey("a/01.wav", 3), 3);
    EXPECT_EQ(ShardOfKey("a/02.wav", 3), 1);
    EXPECT_EQ(ShardOfKey("b/01.wav", 3), 1);
    EXPECT_EQ(ShardOfKey("x.wav", 1000), 980);
    EXPECT_EQ(ShardOfKey("中文/歌.wav", 7), 7);

    // Names that differ only in their last digits (track numbers) still spread evenly.
    int counts[4] = {};
    // 100 albums times 30 tracks make 3000 keys, 1000 per shard if even; the bounds allow 10
    // percent either way.
    for (int album = 0; album < 100; ++album)
        for (int track = 1; track <= 30; ++track) {
            const int s = ShardOfKey("album" + std::to_string(album) + "/" + std::to_string(track) + ".flac", 3);
            ASSERT_GE(s, 1);
            ASSERT_LE(s, 3);
            // counts[0] stays unused because shards start at 1.
            ++counts[s];
        }
    for (int s = 1; s <= 3; ++s) {
        EXPECT_GT(counts[s], 900) << s;
        EXPECT_LT(counts[s], 1100) << s;
    }
}

TEST(Json, StringsAreValidUtf8WithInvalidBytesReplaced) {
    struct Case {
        std::string bytes;
        std::string json;
        bool exact;
    };
    const Case cases[] = {
        {"plain", "\"plain\"", true},
        {"say \"hi\" C:\\x", "\"say \\\"hi\\\" C:\\\\x\"", true},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\"", true},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\"", true},
        {"歌 🎵", "\"歌 🎵\"", true},
        {"bad\xff.wav", "\"bad\xEF\xBF\xBD.wav\"", false},
        {"cut\xe6\xad", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\"", false},           // truncated sequence
        {"\xc0\xaf", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},                  // overlong '/'
        {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},  // a surrogate
        {"\xf4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},  // beyond U+10FFFF
        {std::string("nul\0x", 5), "\"nul\\u0000x\"", true},
    };
    for (const Case& c : cases) {
        std::string out;
        // true only when the bytes were copied without any replacement.
        EXPECT_EQ(AppendJsonString(out, c.bytes), c.exact) << c.json;
        EXPECT_EQ(out, c.json);
        // Replaced or not, the output must always parse as JSON.
        const auto parsed = test::ParseJson(out);
        ASSERT_TRUE(parsed) << out;
        if (c.exact) {
            // Only unchanged text round-trips to the original bytes.
            EXPECT_EQ(parsed->text, c.bytes);
        }
    }
}

TEST(Json, PathWithInvalidBytesCarriesTheExactBytesInBase64) {
    const std::string raw = "/music/bad\xff\xfe name\n.wav";
    // Path writes the text with replacements and, only when bytes were replaced, a second field
    // named after it with _base64 holding the raw bytes.
    const std::string line = JsonLine("queued").Int("job", 3).Path("input", raw).Path("output", "/out/ok.mp3").Finish();
    ASSERT_EQ(line.back(), '\n');
    // The newline inside the path is escaped, so the only raw newline ends the line.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one event, one line";
    const auto v = test::ParseJson(line);
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["event"].text, "queued");
    EXPECT_EQ((*v)["job"].number, 3);
    EXPECT_EQ((*v)["input"].text, "/music/bad\xEF\xBF\xBD\xEF\xBF\xBD name\n.wav");
    EXPECT_EQ((*v)["input_base64"].text, Base64(raw));
    // A valid path gets no _base64 field.
    EXPECT_FALSE(v->Has("output_base64"));
    EXPECT_EQ((*v)["time"].text.size(), 24u);  // 2026-01-02T03:04:05.678Z
}

TEST(Json, Base64MatchesTheStandardVectors) {
    // Covers every padding case: inputs of 0, 1 and 2 bytes past a multiple of three end in no,
    // two or one '='.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Base64(in), out) << out;
}

TEST(Json, NumbersAreLocaleFreeAndShort) {
    const auto number = [](double d) {
        const auto v = test::ParseJson(JsonLine("x").Number("n", d).Finish());
        return v ? (*v)["n"] : test::JsonValue{};
    };
    EXPECT_EQ(number(12.3).number, 12.3);
    EXPECT_EQ(number(100).number, 100);
    EXPECT_EQ(number(0.5).number, 0.5);
    // 100 is written as 100, and n as the last field is followed at once by the closing brace.
    EXPECT_NE(JsonLine("x").Number("n", 100).Finish().find("\"n\":100}"), std::string::npos);
}

TEST(Json, ProgressAtMostOncePerSecondPerJob) {
    ProgressThrottle throttle;
    const struct {
        int job;
        int64_t ms;
        bool due;
    } steps[] = {
        {1, 0, true}, {1, 400, false}, {2, 500, true}, {1, 999, false}, {1, 1000, true},
        {2, 1200, false}, {1, 1500, false}, {2, 1500, true}, {1, 2000, true},
    };
    // Each job is due again 1000 ms after its last due time, the boundary included; calls that are
    // not due do not move that time. Job 1: 0 due, 999 not, 1000 due, 1500 not, 2000 due. Job 2
    // starts due at 500 and is due again at 1500.
    for (const auto& s : steps) EXPECT_EQ(throttle.Due(s.job, s.ms), s.due) << s.job << "@" << s.ms;
}

TEST(Json, ReasonComesFromTheVerdictTheEncoderOrTheLastLine) {
    // Empty lines at the end are skipped; a verdict line gives its text without the hint and date
    // prefix, a reason line wins over a later verdict, a file-type line with the encoder's
    // invalid-data line maps to a fixed phrase, and any other last line is returned as it stands.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, ""},
        {{"提示: 2026-01-02 03:04:05 转换排队中...", "提示: 2026-01-02 03:04:05 转换错误，已终止", ""}, "转换错误，已终止"},
        {{"提示: 2026-01-02 03:04:05 失败原因：输出文件已存在", "提示: 2026-01-02 03:04:05 转换错误，已终止"},
         "输出文件已存在"},
        {{"提示: 2026-01-02 03:04:05 文件类型错误：可能是非音视频文件。",
          "/m/fake.mp4: Invalid data found when processing input", ""},
         "不是音视频文件"},
        {{"something odd happened"}, "something odd happened"},
    };
    for (const auto& [log, reason] : cases) EXPECT_EQ(ReasonOfLog(log), reason);
}

}  // namespace
}  // namespace brimsel
