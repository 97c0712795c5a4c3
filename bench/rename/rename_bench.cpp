// A batch rename of many files with and without its crash journal: what the journal costs.
// Usage: brimsel_bench_rename FILES ROUNDS [FOLDER]
// Each round renames every file twice (a* -> b*, then b* -> a*), once with the journal and
// once without, alternating which goes first; prints the median wall and CPU times.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rename/rename_batch.h"

namespace {

// Builds the fixed-width file name from a prefix letter and an index, e.g. ('a', 42) gives
// "a000042.mp3"; an int has at most ten digits, so the 32-byte buffer always holds the result.
std::string Name(char prefix, int i) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%c%06d.mp3", prefix, i);
    return buffer;
}

// Makes one batch that renames each file from its `from` name to its `to` name in the same folder.
// The new name is widened char by char, which keeps the text only because these names are plain
// ASCII.
std::vector<brimsel::RenameItem> Items(const std::string& dir, int files, char from, char to) {
    std::vector<brimsel::RenameItem> items(static_cast<size_t>(files));
    for (int i = 0; i < files; ++i) {
        items[static_cast<size_t>(i)].path = dir + "/" + Name(from, i);
        const std::string next = Name(to, i);
        items[static_cast<size_t>(i)].newName = std::wstring(next.begin(), next.end());
    }
    return items;
}

// Adds user and system time of this process into one figure in seconds.
double CpuSeconds() {
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// For an even count this takes the upper of the two middle values, e.g. {1,2,3,4} gives 3; with no
// values it returns 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string base = argc > 3 ? argv[3] : std::filesystem::temp_directory_path().string();
    // The process id in the folder name keeps runs started at the same time apart.
    const std::string dir = base + "/brimsel-rename-bench-" + std::to_string(getpid());
    const std::string state = dir + "-state";
    std::filesystem::create_directories(dir);
    // Each file holds its own index as text; the temporary stream is closed at the end of the
    // statement.
    for (int i = 0; i < files; ++i) std::ofstream(dir + "/" + Name('a', i)) << i;

    std::vector<double> with, without, cpuWith, cpuWithout;
    char current = 'a';
    bool ok = true;
    // There are two passes per round. `current` flips each pass, so the files go a→b and then b→a.
    for (int round = 0; round < rounds * 2; ++round) {
        // Passes 0 and 3 of every four use the journal, so each mode gets `rounds` samples. For
        // rounds=5, the journal runs on passes 0, 3, 4, 7 and 8.
        const bool journal = (round % 4 == 0 || round % 4 == 3);  // ABBA order
        const char next = current == 'a' ? 'b' : 'a';
        const std::vector<brimsel::RenameItem> items = Items(dir, files, current, next);
        brimsel::RenameOptions options;
        options.journal = journal;
        options.stateDir = state;
        const double cpuStart = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const brimsel::RenameExecution run = brimsel::ExecuteRenames(items, options);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ok = ok && run.renamedCount == static_cast<size_t>(files);
        (journal ? with : without).push_back(seconds);
        (journal ? cpuWith : cpuWithout).push_back(CpuSeconds() - cpuStart);
        current = next;
    }
    // Both folders are removed before `ok` is checked, so a failed batch still cleans up.
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(state);
    if (!ok) {
        std::fprintf(stderr, "a batch did not rename every file\n");
        return 1;
    }
    const double mWith = Median(with), mWithout = Median(without);
    std::printf("%d files, %d rounds each\n", files, rounds);
    std::printf("without journal: median %.3f s (min %.3f, max %.3f)\n", mWithout,
                *std::min_element(without.begin(), without.end()), *std::max_element(without.begin(), without.end()));
    std::printf("with journal:    median %.3f s (min %.3f, max %.3f)\n", mWith,
                *std::min_element(with.begin(), with.end()), *std::max_element(with.begin(), with.end()));
    // For example, medians of 1.10 s with the journal and 1.00 s without print +0.100 s (+10.0 %).
    std::printf("journal costs    %+.3f s (%+.1f %%) wall\n", mWith - mWithout, 100.0 * (mWith - mWithout) / mWithout);
    std::printf("CPU (user+sys):  without %.3f s, with %.3f s (medians)\n", Median(cpuWithout), Median(cpuWith));
    return 0;
}
