#pragma once
// The encoder travels packed inside the executable and is written next to it at start-up.
//
// Image layout: 8-byte little-endian unpacked length, then one zlib stream.
#include <cstdint>
#include <string>

namespace brimsel {

constexpr int kEncoderImageId = 329;
constexpr const char* kEncoderImageType = "bin";

// Deflate cannot expand more than about 1032:1; a header beyond that (plus slack for the
// stream's own framing) cannot be honest, and is refused before anything is allocated.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlackBytes = 4096;
constexpr uint64_t kMaxUnpackedSize = 0xFFFFFFFFull;

enum class EncoderImageResult {
    NoImage,         // no image: nothing touched
    Corrupt,         // header cut short or the stream does not inflate: nothing touched
    LengthMismatch,  // the stream inflates to another length than the header says
    Refused,         // header length empty, >= 4 GiB or beyond what the stream can hold
    OutOfMemory,     // the unpacked bytes do not fit in memory: nothing touched
    Kept,            // a regular file of the unpacked length is already there
    Written,         // the target now holds the unpacked bytes, executable
    WriteFailed,     // writing or renaming into place failed; the old target is unchanged
    Foreign,         // something Brimsel did not write is there: left alone (and used)
};

// Maintains the encoder at targetPath from the image embedded as (kEncoderImageType,
// kEncoderImageId). Every failure is silent: start-up goes on regardless.
void ExtractEncoderImage(const std::string& targetPath);

// The same for a given image. An existing regular file of the unpacked length is kept
// (content is not compared). The image is written only where nothing of that name exists,
// or over a file that the marker beside it proves Brimsel wrote (same size and hash); any
// other file, link or directory there is somebody else's and stays. The bytes go to a
// temporary file in the target's directory and are renamed over the target, so the target
// is never half-written; the marker is written after.
EncoderImageResult ExtractEncoderImageFrom(const std::string& image, const std::string& targetPath);

// The marker that records an encoder Brimsel wrote: ".NAME.brimsel" beside it.
std::string EncoderMarkerPath(const std::string& targetPath);

// "Written", "Kept", … for diagnostics.
const char* EncoderImageResultName(EncoderImageResult result);

}  // namespace brimsel
