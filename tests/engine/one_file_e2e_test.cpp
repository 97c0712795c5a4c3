// One file through the real encoder: template -> argv -> runner -> decodable output.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/process_runner.h"
#include "engine/targets.h"
#include "support/test_support.h"

namespace brimsel {
namespace {

// The runner executes a path, not a name, so look the encoder up on PATH once.
std::string FindOnPath(const std::string& name) {
    // An unset PATH is handed to the splitter as empty text rather than as a null pointer.
    const char* path = std::getenv("PATH");
    std::vector<std::string> dirs;
    nek_cppbase::SplitString(dirs, path ? path : "", ":");
    for (const auto& dir : dirs) {
        // An empty entry from the splitter is searched as the current folder ".", and the entries
        // are tried in PATH order.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        // X_OK keeps only files this process may execute; the first such candidate wins and an
        // empty string means none was found.
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// True only when a single line holds every part; parts spread over different lines do not count.
bool HasLineContaining(const std::vector<std::string>& lines, const std::vector<std::string>& parts) {
    for (const auto& line : lines) {
        bool all = true;
        for (const auto& p : parts) all = all && line.find(p) != std::string::npos;
        if (all) return true;
    }
    return false;
}

TEST(OneFileEndToEndTest, ToneBecomesMp3ThroughTheDefaultTemplate) {
    const std::string encoder = FindOnPath("ffmpeg");
    ASSERT_FALSE(encoder.empty()) << "ffmpeg must be on PATH";
    test::TempDir dir;
    // The blank in the folder name must reach the encoder inside one argv word, not split into
    // two.
    const std::string outDir = dir.file("out put");
    ASSERT_EQ(mkdir(outDir.c_str(), 0755), 0);

    // An ordinary name, and one that a shell or an option parser would take apart.
    for (const std::string name : {"tone", "-y \"it's\" $(false); tone"}) {
        SCOPED_TRACE(name);
        const std::string input = dir.file(name + ".wav");
        ASSERT_TRUE(test::GenerateTone(input, 2.0));

        std::vector<std::string> argv;
        ASSERT_TRUE(BuildCommandArgv(DefaultTemplateForTarget(0), nek_cppbase::AnsiToWide(input),
                                     nek_cppbase::AnsiToWide(outDir), OutputExtensionOfTarget(TargetLabels()[0]),
                                     encoder, argv));
        ASSERT_TRUE(ArgvFitsPlatform(argv));

        std::string streamed;
        std::vector<std::string> lines;
        // Every chunk is kept so that a failed assertion below can print the encoder's whole
        // output; the callback returns 0 for each chunk.
        const int32_t result = RunProcessWithOutput(encoder, argv, lines, [&](std::string_view chunk) {
            streamed.append(chunk);
            return 0;
        });
        ASSERT_EQ(result, 0) << streamed;

        // The expected output is the input's base name with the target's extension inside outDir,
        // so the odd name must arrive intact as a single argument.
        const std::string output = outDir + "/" + name + ".mp3";
        EXPECT_NEAR(test::ProbeDurationSeconds(output), 2.0, 0.1) << streamed;
        EXPECT_TRUE(HasLineContaining(lines, {"Duration:"})) << streamed;
        EXPECT_TRUE(HasLineContaining(lines, {"video:", "audio:", "subtitle:"})) << streamed;
    }
}

}  // namespace
}  // namespace brimsel
