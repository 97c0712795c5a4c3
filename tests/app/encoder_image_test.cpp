/*
 * Exercises ExtractEncoderImageFrom, which unpacks an image into a target path and reports the
 * outcome as an EncoderImageResult. The image is an 8-byte little-endian length followed by a zlib
 * stream. The helpers build such images from synthetic bytes, then inspect the target's bytes, its
 * permission bits and the exact set of names left in its directory. A fresh write leaves the file
 * at mode 0755 with a hidden marker beside it. Later calls keep a target of matching size, replace
 * one the marker still vouches for, and report Foreign for anything else. Bad images, links,
 * directories and unwritable folders must leave the disk unchanged.
 */
#include "engine/encoder_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "support/test_support.h"

namespace brimsel {
namespace {

namespace fs = std::filesystem;
using test::ReadTextFile;
using test::TempDir;
using test::WriteTextFile;

// Stands in for an encoder: every byte value including NUL, partly compressible.
std::string SyntheticEncoder(size_t size, unsigned seed = 1)
{
    // A linear congruential step drives the bytes, and 64-byte blocks alternate between two
    // sources. Even blocks take the state's top byte, which reaches every value including NUL; odd
    // blocks take i % 7, which deflate shrinks well. The seed only changes the even blocks, so
    // seeds 1 and 99 at size 5000 give files of equal size but different content.
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = (i / 64) % 2 == 0 ? static_cast<char>(state >> 24) : static_cast<char>(i % 7);
    }
    return bytes;
}

std::string Header(uint64_t length)
{
    // The length is written low byte first: 5000 is 0x1388, so the header is 0x88, 0x13 and six
    // zero bytes.
    std::string header(8, '\0');
    for (char& c : header) {
        c = static_cast<char>(length & 0xFF);
        length >>= 8;
    }
    return header;
}

std::string Deflate(const std::string& payload, int level = Z_BEST_COMPRESSION)
{
    // compressBound gives the worst-case output size for this input, so compress2 cannot run out
    // of room; the string is then cut to the size compress2 reports.
    uLongf size = compressBound(static_cast<uLong>(payload.size()));
    std::string stream(size, '\0');
    // EXPECT_EQ only records a failure, so a compress2 error marks the calling test failed without
    // stopping the helper.
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(stream.data()), &size,
                        reinterpret_cast<const Bytef*>(payload.data()),
                        static_cast<uLong>(payload.size()), level),
              Z_OK);
    stream.resize(size);
    return stream;
}

std::string PackImage(const std::string& payload, int level = Z_BEST_COMPRESSION)
{
    // The header carries the uncompressed length, which the extractor compares with the inflated
    // size.
    return Header(payload.size()) + Deflate(payload, level);
}

std::set<std::string> EntriesOf(const std::string& directory)
{
    std::set<std::string> names;
    // Only the names of direct entries are collected, so a leftover temporary file or an unwanted
    // marker shows up as an extra name.
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

mode_t PermissionsOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits, so results compare directly with values such as 0755.
    return info.st_mode & 07777;
}

// Directory listings a test may expect: the target alone, or the target with its marker.
const std::set<std::string> kOnlyEncoder{"ffmpeg"};
const std::set<std::string> kEncoderAndMarker{"ffmpeg", ".ffmpeg.brimsel"};

TEST(EncoderImage, MissingTargetIsWrittenByteExactAndExecutable)
{
    TempDir dir;
    const std::string encoder = SyntheticEncoder(5000);
    const std::string target = dir.file("ffmpeg");

    // A missing target is written from the image, and the marker is the only other name created.
    EXPECT_EQ(ExtractEncoderImageFrom(PackImage(encoder), target), EncoderImageResult::Written);

    EXPECT_EQ(ReadTextFile(target), encoder);
    EXPECT_EQ(PermissionsOf(target), 0755u);
    EXPECT_EQ(EntriesOf(dir.path()), kEncoderAndMarker);
    // The marker lives in the target's directory, named after the target with a leading dot.
    EXPECT_EQ(EncoderMarkerPath(target), dir.file(".ffmpeg.brimsel"));
}

TEST(EncoderImage, SameSizeIsKeptWithoutComparingContent)
{
    TempDir dir;
    const std::string encoder = SyntheticEncoder(5000);
    const std::string target = dir.file("ffmpeg");
    const std::string other = SyntheticEncoder(5000, 99);
    // The existing file has the image's inflated size of 5000 bytes but other bytes, and it has no
    // marker.
    WriteTextFile(target, other);
    fs::permissions(target, fs::perms(0644));

    // Kept despite the different content: with equal size the file stays as it is, mode 0644 is
    // untouched and no marker is added.
    EXPECT_EQ(ExtractEncoderImageFrom(PackImage(encoder), target), EncoderImageResult::Kept);

    EXPECT_EQ(ReadTextFile(target), other);
    EXPECT_EQ(PermissionsOf(target), 0644u);
    EXPECT_EQ(EntriesOf(dir.path()), kOnlyEncoder);
}

// A user's own encoder (a script, a newer build) beside the program is theirs: never replaced.
TEST(EncoderImage, SomebodyElsesEncoderOfAnotherSizeStays)
{
    const std::string encoder = SyntheticEncoder(5000);
    // Sizes around the image's 5000 bytes: empty, tiny, one short and four times larger; with no
    // marker, none may be touched.
    for (const size_t existingSize : {size_t{0}, size_t{1}, size_t{37}, size_t{4999}, size_t{20000}}) {
        SCOPED_TRACE(existingSize);
        TempDir dir;
        const std::string target = dir.file("ffmpeg");
        WriteTextFile(target, std::string(existingSize, 'x'));
        fs::permissions(target, fs::perms(0700));

        EXPECT_EQ(ExtractEncoderImageFrom(PackImage(encoder), target), EncoderImageResult::Foreign);

        EXPECT_EQ(ReadTextFile(target), std::string(existingSize, 'x'));
        EXPECT_EQ(PermissionsOf(target), 0700u);
        EXPECT_EQ(EntriesOf(dir.path()), kOnlyEncoder);
    }
}

TEST(EncoderImage, OurOwnEarlierEncoderIsReplacedWhole)
{
    TempDir dir;
    const std::string target = dir.file("ffmpeg");
    const std::string older = SyntheticEncoder(3000, 7);
    const std::string newer = SyntheticEncoder(5000);
    // The first extraction creates the marker that lets the next, differently sized image replace
    // this file.
    ASSERT_EQ(ExtractEncoderImageFrom(PackImage(older), target), EncoderImageResult::Written);

    EXPECT_EQ(ExtractEncoderImageFrom(PackImage(newer), target), EncoderImageResult::Written);
    EXPECT_EQ(ReadTextFile(target), newer);
    EXPECT_EQ(PermissionsOf(target), 0755u);
    EXPECT_EQ(EntriesOf(dir.path()), kEncoderAndMarker);

    // The marker now speaks for the newer encoder: going back replaces it again.
    EXPECT_EQ(ExtractEncoderImageFrom(PackImage(older), target), EncoderImageResult::Written);
    EXPECT_EQ(ReadTextFile(target), older);
    // Same image again: the sizes now match, so the file is kept.
    EXPECT_EQ(ExtractEncoderImageFrom(PackImage(older), target), EncoderImageResult::Kept);
}

// Whatever stands where our encoder was, unless the marker vouches for it, is left alone.
TEST(EncoderImage, MarkerThatDoesNotMatchProtectsTheFile)
{
    const std::string image = PackImage(SyntheticEncoder(5000));
    struct Case {
        const char* name;
        std::string contentAfter;  // what the user put in place of our encoder
        bool rewriteMarker;
        std::string markerAfter;
    };
    const std::string ours = SyntheticEncoder(3000, 7);
    std::string sameSizeOther = ours;
    // Flipping the low bit at offset 1500 keeps the size at 3000, so only a content-sensitive
    // marker check can tell this file from ours.
    sameSizeOther[1500] = static_cast<char>(sameSizeOther[1500] ^ 1);
    const std::vector<Case> cases{
        {"ReplacedByAnotherSize", "#!/bin/sh\nexec /usr/bin/ffmpeg \"$@\"\n", false, ""},
        {"ReplacedBySameSize", sameSizeOther, false, ""},
        {"MarkerGarbled", ours, true, "size 3000\n"},
        {"MarkerEmpty", ours, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = dir.file("ffmpeg");
        // Each case starts from a real extraction with its marker, then rewrites the file and, in
        // the last two cases, the marker.
        ASSERT_EQ(ExtractEncoderImageFrom(PackImage(ours), target), EncoderImageResult::Written);
        WriteTextFile(target, c.contentAfter);
        if (c.rewriteMarker) {
            WriteTextFile(EncoderMarkerPath(target), c.markerAfter);
        }

        // The 5000-byte image differs in size from every contentAfter, so only a still-matching
        // marker could allow a replacement; each case must come back Foreign.
        EXPECT_EQ(ExtractEncoderImageFrom(image, target), EncoderImageResult::Foreign);
        EXPECT_EQ(ReadTextFile(target), c.contentAfter);
    }
}

TEST(EncoderImage, LinkNamedLikeTheEncoderStays)
{
    TempDir dir;
    const std::string real = dir.file("real-ffmpeg");
    WriteTextFile(real, "#!/bin/sh\n");
    const std::string target = dir.file("ffmpeg");
    // The target is a link to an existing script, while the second link points to a name that does
    // not exist.
    fs::create_symlink(real, target);
    const std::string dangling = dir.file("dangling");
    fs::create_symlink(dir.file("nowhere"), dangling);

    const std::string image = PackImage(SyntheticEncoder(5000));
    EXPECT_EQ(ExtractEncoderImageFrom(image, target), EncoderImageResult::Foreign);
    EXPECT_EQ(ExtractEncoderImageFrom(image, dangling), EncoderImageResult::Foreign);

    // Neither link nor its destination changes, and nothing appears where the dangling link
    // points, so no write goes through a link.
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(ReadTextFile(real), "#!/bin/sh\n");
    EXPECT_FALSE(fs::exists(dir.file("nowhere")));
}

// Deflate's best case is about 1032:1; the sanity bound must not refuse such an image.
TEST(EncoderImage, HighlyCompressibleImagesAreNotRefused)
{
    // These are 4 MiB of zeros (4,194,304 bytes), which deflate packs near its limit at both the
    // fastest and the best level.
    const std::string zeros(4u << 20, '\0');
    for (const int level : {Z_BEST_SPEED, Z_BEST_COMPRESSION}) {
        SCOPED_TRACE(level);
        TempDir dir;
        const std::string image = PackImage(zeros, level);

        EXPECT_EQ(ExtractEncoderImageFrom(image, dir.file("ffmpeg")), EncoderImageResult::Written);
        // The full size comes back, so the ratio bound accepted the image.
        EXPECT_EQ(fs::file_size(dir.file("ffmpeg")), zeros.size());
    }
}

// One malformed image and the result it must produce.
struct BadImageCase {
    const char* name;
    std::string image;
    EncoderImageResult expected;
};

std::vector<BadImageCase> BadImages()
{
    const std::string encoder = SyntheticEncoder(5000);
    const std::string stream = Deflate(encoder);
    std::string flippedChecksum = stream;
    // A zlib stream ends with the Adler-32 of the data, so flipping a bit of the last byte damages
    // only the checksum.
    flippedChecksum.back() = static_cast<char>(flippedChecksum.back() ^ 0x01);
    std::string flippedData = stream;
    // XOR with 0x55 in the middle alters compressed data while the stream's length stays the same.
    flippedData[stream.size() / 2] = static_cast<char>(flippedData[stream.size() / 2] ^ 0x55);
    const uint64_t fiveGiB = 5ull << 30;
    // Empty input means no image, and truncation or damage gives Corrupt. A declared length one
    // off the inflated 5000 gives LengthMismatch. A length of zero, of 4 GiB or more, or of more
    // than 1032 times the stream size gives Refused. For an N-byte stream, the last case declares
    // 1032·N + 10000 bytes.
    return {
        {"Empty", "", EncoderImageResult::NoImage},
        {"HeaderCutShort", Header(5000).substr(0, 5), EncoderImageResult::Corrupt},
        {"HeaderOnly", Header(5000), EncoderImageResult::Corrupt},
        {"NotZlib", Header(5000) + std::string(300, 'z'), EncoderImageResult::Corrupt},
        {"StreamCutShort", Header(5000) + stream.substr(0, stream.size() / 2), EncoderImageResult::Corrupt},
        {"ChecksumWrong", Header(5000) + flippedChecksum, EncoderImageResult::Corrupt},
        {"DataWrong", Header(5000) + flippedData, EncoderImageResult::Corrupt},
        {"HeaderTooSmall", Header(4999) + stream, EncoderImageResult::LengthMismatch},
        {"HeaderTooLarge", Header(5001) + stream, EncoderImageResult::LengthMismatch},
        {"HeaderZero", Header(0) + Deflate(""), EncoderImageResult::Refused},
        // Refused before allocating: an attempt would have to report OutOfMemory or a
        // length mismatch instead.
        {"HeaderFourGiB", Header(1ull << 32) + stream, EncoderImageResult::Refused},
        {"HeaderFiveGiB", Header(fiveGiB) + stream, EncoderImageResult::Refused},
        {"HeaderMaximum", Header(UINT64_MAX) + stream, EncoderImageResult::Refused},
        {"HeaderBeyondStream", Header(stream.size() * 1032 + 10000) + stream, EncoderImageResult::Refused},
    };
}

TEST(EncoderImage, BadImagesLeaveTheDiskAlone)
{
    // Each image is tried twice: first against a missing target, then against an 11-byte file
    // whose size differs from the image.
    for (const BadImageCase& bad : BadImages()) {
        SCOPED_TRACE(bad.name);
        TempDir dir;
        const std::string missing = dir.file("ffmpeg");
        EXPECT_EQ(ExtractEncoderImageFrom(bad.image, missing), bad.expected);
        EXPECT_TRUE(EntriesOf(dir.path()).empty());

        // An existing encoder of another size survives too.
        const std::string existing = dir.file("ffmpeg");
        WriteTextFile(existing, "old encoder");
        // The image's own error is reported rather than Foreign, so a bad image is judged before
        // the existing file is.
        EXPECT_EQ(ExtractEncoderImageFrom(bad.image, existing), bad.expected);
        EXPECT_EQ(ReadTextFile(existing), "old encoder");
        EXPECT_EQ(EntriesOf(dir.path()), kOnlyEncoder);
    }
}

TEST(EncoderImage, DirectoryInTheWayFailsQuietly)
{
    const std::string image = PackImage(SyntheticEncoder(5000));
    for (const bool withContent : {false, true}) {
        SCOPED_TRACE(withContent);
        TempDir dir;
        const std::string target = dir.file("ffmpeg");
        // A directory stands at the target path, either empty or holding a file.
        fs::create_directory(target);
        if (withContent) {
            WriteTextFile(target + "/keep", "kept");
        }

        // Foreign rather than WriteFailed: the directory counts as something already there that is
        // not ours.
        EXPECT_EQ(ExtractEncoderImageFrom(image, target), EncoderImageResult::Foreign);

        EXPECT_TRUE(fs::is_directory(target));
        EXPECT_EQ(EntriesOf(dir.path()), kOnlyEncoder);
        if (withContent) {
            EXPECT_EQ(ReadTextFile(target + "/keep"), "kept");
        }
    }
}

TEST(EncoderImage, MissingDirectoryFailsQuietly)
{
    TempDir dir;
    // The parent folder does not exist here, and an empty target names no file at all; both give
    // WriteFailed and create nothing.
    EXPECT_EQ(ExtractEncoderImageFrom(PackImage(SyntheticEncoder(100)), dir.file("absent/ffmpeg")),
              EncoderImageResult::WriteFailed);
    EXPECT_EQ(ExtractEncoderImageFrom(PackImage(SyntheticEncoder(100)), ""),
              EncoderImageResult::WriteFailed);
    EXPECT_TRUE(EntriesOf(dir.path()).empty());
}

TEST(EncoderImage, ReadOnlyDirectoryKeepsTheOldEncoder)
{
    // Root ignores directory permission bits, so the read-only folder could not make the write
    // fail.
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    TempDir dir;
    const std::string programDir = dir.file("program");
    fs::create_directory(programDir);
    const std::string target = programDir + "/ffmpeg";
    const std::string older = SyntheticEncoder(3000, 7);
    // The first extraction leaves the encoder and its marker, so the next image would replace the
    // file if the folder allowed it.
    ASSERT_EQ(ExtractEncoderImageFrom(PackImage(older), target), EncoderImageResult::Written);
    // Mode 0555 forbids creating or renaming entries in the folder while the old files stay
    // readable.
    fs::permissions(programDir, fs::perms(0555));

    EXPECT_EQ(ExtractEncoderImageFrom(PackImage(SyntheticEncoder(5000)), target),
              EncoderImageResult::WriteFailed);

    fs::permissions(programDir, fs::perms(0755));
    EXPECT_EQ(ReadTextFile(target), older);
    // After the failed replacement, the folder still holds exactly the old encoder and marker,
    // with no partial or temporary file.
    EXPECT_EQ(EntriesOf(programDir), kEncoderAndMarker);
}

}  // namespace
}  // namespace brimsel
