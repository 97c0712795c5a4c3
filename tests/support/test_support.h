#pragma once
// Shared test helpers: temporary folders and generated media.
#include <cstdint>
#include <string>
#include <vector>

namespace brimsel::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs argv (argv[0] looked up on PATH) with stdin from /dev/null and returns its exit
// status (-1 when it could not start). Its stdout+stderr go to *output when given.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr);

// Writes a sine tone of the given length with `ffmpeg -f lavfi`. Returns true on success.
bool GenerateTone(const std::string& path, double seconds);
// Writes a small test video (testsrc + sine) of the given length.
bool GenerateVideo(const std::string& path, double seconds);

// Duration in seconds of a media file as ffprobe reports it; negative when it cannot be read.
double ProbeDurationSeconds(const std::string& path);

// Seconds since 1970 of a local calendar time on the machine running the test.
int64_t LocalTime(int year, int month, int day, int hour, int minute, int second);

void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);

}  // namespace brimsel::test
