// The scale-out recipe of docs/scale-out.md, run on this machine: GNU parallel starts three
// shards of one tree at once, then the same command again to resume.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "json_reader.h"
#include "support/test_support.h"

namespace brimsel {
namespace {

using test::JsonValue;
using test::TempDir;

struct RunEvents {
    int status = -1;
    std::map<std::string, int> count;  // event name -> how many
    std::vector<JsonValue> finished;
    std::vector<JsonValue> summaries;
};

RunEvents RunRecipe(const std::string& library, const std::string& out) {
    // The command of the recipe, with the local machine's three slots as the ssh logins.
    const std::vector<std::string> argv = {
        "parallel", "--sshlogin", "3/:", "--halt", "never", BRIMSEL_CLI, "--shard", "{}/3", "-r", "--mirror",
        "--skip-existing", "--json", "-t", "mp3", "-o", out, library, ":::", "1", "2", "3"};
    std::string text;
    RunEvents run;
    run.status = test::RunCommand(argv, &text);
    // parallel's own notices, if any, go to stderr, which RunCommand mixes in.
    std::string lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text[start] == '{') lines += text.substr(start, end - start + 1);
        start = end + 1;
    }
    for (const JsonValue& v : test::ParseJsonLines(lines)) {
        ++run.count[v["event"].text];
        if (v["event"].text == "finished") run.finished.push_back(v);
        if (v["event"].text == "summary") run.summaries.push_back(v);
    }
    return run;
}

using Stamp = std::pair<ino_t, int64_t>;

std::map<std::string, Stamp> FilesUnder(const std::string& root) {
    std::map<std::string, Stamp> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        struct stat st {};
        stat(entry.path().c_str(), &st);
        files[entry.path().string()] = {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return files;
}

TEST(ScaleOutRecipe, ThreeShardsWithGnuParallelConvertTheTreeOnceAndResume) {
    if (access("/usr/bin/parallel", X_OK) != 0) GTEST_SKIP() << "GNU parallel is not installed";
    TempDir dir, out;
    const std::string library = dir.file("music");
    ASSERT_TRUE(test::GenerateTone(dir.file("tone.wav"), 0.3));
    std::set<std::string> expected;
    std::filesystem::create_directory(library);
    for (int album = 1; album <= 5; ++album) {
        const std::string name = "Album " + std::to_string(album);
        std::filesystem::create_directory(library + "/" + name);
        for (int track = 1; track <= 6; ++track) {
            const std::string stem = name + "/0" + std::to_string(track);
            std::filesystem::copy_file(dir.file("tone.wav"), library + "/" + stem + ".wav");
            expected.insert(out.path() + "/" + stem + ".mp3");
        }
    }

    const RunEvents first = RunRecipe(library, out.path());
    EXPECT_EQ(first.status, 0);
    ASSERT_EQ(first.summaries.size(), 3u) << "one summary per shard";
    int total = 0;
    for (const JsonValue& s : first.summaries) {
        EXPECT_GT(s["total"].number, 0) << "every shard had work";
        total += static_cast<int>(s["total"].number);
    }
    EXPECT_EQ(total, 30);
    // Each output written by exactly one shard, and together they are the whole tree.
    std::multiset<std::string> written;
    for (const JsonValue& f : first.finished) {
        EXPECT_EQ(f["status"].text, "succeeded") << f["input"].text << ": " << f["reason"].text;
        written.insert(f["output"].text);
    }
    EXPECT_EQ(written.size(), 30u);
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), expected);
    std::map<std::string, Stamp> files = FilesUnder(out.path());
    std::set<std::string> onDisk;
    for (const auto& [path, stamp] : files) onDisk.insert(path);
    EXPECT_EQ(onDisk, expected) << "no temporary or stray file is left";

    // The same command again: nothing is converted, nothing is touched.
    RunEvents second = RunRecipe(library, out.path());
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.count["queued"], 0);
    EXPECT_EQ(second.count["started"], 0);
    ASSERT_EQ(second.finished.size(), 30u);
    for (const JsonValue& f : second.finished) EXPECT_EQ(f["status"].text, "skipped") << f["input"].text;
    for (const JsonValue& s : second.summaries) EXPECT_EQ(s["succeeded"].number, 0);
    EXPECT_EQ(FilesUnder(out.path()), files);
}

}  // namespace
}  // namespace brimsel
