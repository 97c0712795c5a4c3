/*
 * Checks the resource table behind LoadResourceBytes. RegisterResource files bytes under a type
 * name and a numeric id. A lookup must match the id exactly and the type regardless of case, and a
 * miss returns an empty string. It also checks that files embedded by the build are found the same
 * way, and that the embedded encoder image unpacks to its source file byte for byte.
 */
#include "engine/resources.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/encoder_image.h"
#include "support/test_support.h"

namespace brimsel {
namespace {

using test::ReadTextFile;
using test::TempDir;

// Ids far from the ones the program uses, so nothing embedded is disturbed.
constexpr int kTestId = 9001;
// NUL and 0xFF bytes inside and at the end, so a lookup must return the registered length rather
// than stop at the first NUL.
const unsigned char kTestBytes[] = {'a', 0, 'b', 0xFF, '\n', 0};
const unsigned char kReplacementBytes[] = {'n', 'e', 'w'};

TEST(Resources, RegisteredBytesAreFoundByIdAndCaseFreeType)
{
    RegisterResource("Blob", kTestId, kTestBytes, sizeof kTestBytes);
    const std::string expected(reinterpret_cast<const char*>(kTestBytes), sizeof kTestBytes);

    for (const char* type : {"Blob", "blob", "BLOB", "bLoB"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(LoadResourceBytes(kTestId, type), expected);
    }
    // The type must match in full: another id, a longer or shorter name, or an empty or null type
    // all give an empty string.
    EXPECT_EQ(LoadResourceBytes(kTestId + 1, "blob"), "");
    EXPECT_EQ(LoadResourceBytes(kTestId, "blobs"), "");
    EXPECT_EQ(LoadResourceBytes(kTestId, "blo"), "");
    EXPECT_EQ(LoadResourceBytes(kTestId, ""), "");
    EXPECT_EQ(LoadResourceBytes(kTestId, nullptr), "");
}

TEST(Resources, RegisteringAgainReplacesAndEmptyIsNone)
{
    RegisterResource("swap", kTestId, kTestBytes, sizeof kTestBytes);
    // A type that differs only in case names the same entry, so this call replaces the bytes.
    RegisterResource("SWAP", kTestId, kReplacementBytes, sizeof kReplacementBytes);
    EXPECT_EQ(LoadResourceBytes(kTestId, "swap"), "new");

    // A zero-length registration reads back empty, the same as no entry at all.
    RegisterResource("empty", kTestId, kTestBytes, 0);
    EXPECT_EQ(LoadResourceBytes(kTestId, "empty"), "");
}

// The build links these files into app_tests through the same path the program uses.
TEST(Resources, FilesEmbeddedByTheBuildAreFound)
{
    const std::string raw = ReadTextFile(BRIMSEL_TEST_EMBEDDED_RAW);
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(LoadResourceBytes(7, "text"), raw);
    EXPECT_EQ(LoadResourceBytes(7, "TEXT"), raw);

    const std::string image = LoadResourceBytes(kEncoderImageId, "BIN");
    ASSERT_GT(image.size(), 10u);
    // Bytes 8 and 9 follow the 8-byte length header, so they are the first two bytes of the zlib
    // stream.
    EXPECT_EQ(image.substr(8, 2), "\x78\xDA");  // zlib header of best compression
}

TEST(Resources, PackedEncoderExtractsByteExact)
{
    const std::string original = ReadTextFile(BRIMSEL_TEST_EMBEDDED_ENCODER);
    ASSERT_GT(original.size(), 3000u);
    TempDir dir;
    const std::string target = dir.file("ffmpeg");

    ExtractEncoderImage(target);

    EXPECT_EQ(ReadTextFile(target), original);
    // ExtractEncoderImage loaded the image by itself; extracting the same bytes again finds the
    // file at full size and keeps it.
    EXPECT_EQ(ExtractEncoderImageFrom(LoadResourceBytes(kEncoderImageId, kEncoderImageType), target),
              EncoderImageResult::Kept);
}

}  // namespace
}  // namespace brimsel
