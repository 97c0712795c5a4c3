#include "engine/encoder_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "engine/resources.h"

namespace brimsel {

namespace {

constexpr size_t kHeaderBytes = 8;

uint64_t ReadUnpackedSize(const std::string& image)
{
    uint64_t size = 0;
    for (size_t i = kHeaderBytes; i > 0; --i) {
        size = (size << 8) | static_cast<unsigned char>(image[i - 1]);
    }
    return size;
}

bool WriteAll(int fd, const unsigned char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The new file's name is durable only once its directory is synced; failure here
// costs nothing but that guarantee.
void SyncDirectoryOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// A temporary file next to the target: closed, and removed unless committed, on every path.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& targetPath)
    {
        std::vector<char> name(targetPath.begin(), targetPath.end());
        static constexpr char kSuffix[] = ".tmp-XXXXXX";
        name.insert(name.end(), kSuffix, kSuffix + sizeof kSuffix);  // with the NUL
        // Close-on-exec: workers may spawn children meanwhile, and a child holding a
        // write descriptor would make executing the new encoder fail with ETXTBSY.
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0) {
            path_ = name.data();
        }
    }
    ~TemporaryFile()
    {
        Close();
        if (!path_.empty()) {
            unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    bool Close()
    {
        if (fd_ < 0) {
            return true;
        }
        const bool ok = close(fd_) == 0;
        fd_ = -1;
        return ok;
    }
    void Commit() { path_.clear(); }

private:
    int fd_ = -1;
    std::string path_;
};

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr const char* kMarkerTag = "brimsel-encoder-image 1";

uint64_t HashBytes(const unsigned char* data, size_t size, uint64_t hash = kFnvOffset)
{
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * kFnvPrime;
    }
    return hash;
}

struct EncoderMark {
    uint64_t size = 0;
    uint64_t hash = 0;
};

std::string MarkerText(const EncoderMark& mark)
{
    char text[128];
    std::snprintf(text, sizeof text, "%s\nsize %" PRIu64 "\nfnv1a64 %016" PRIx64 "\n", kMarkerTag, mark.size,
                  mark.hash);
    return text;
}

// Reads a regular file (never through a link) whole, small files only: the marker.
std::optional<std::string> ReadSmallFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || text.size() > 4096) {
            close(fd);
            return got == 0 ? std::optional<std::string>(text) : std::nullopt;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
}

std::optional<EncoderMark> ReadMarker(const std::string& markerPath)
{
    const std::optional<std::string> text = ReadSmallFile(markerPath);
    if (!text) {
        return std::nullopt;
    }
    EncoderMark mark;
    char tag[64] = {};
    unsigned long long size = 0;
    unsigned long long hash = 0;
    if (std::sscanf(text->c_str(), "%63[^\n]\nsize %llu\nfnv1a64 %llx", tag, &size, &hash) != 3 ||
        std::string(tag) != kMarkerTag) {
        return std::nullopt;
    }
    mark.size = size;
    mark.hash = hash;
    return mark;
}

// Hash of a regular file, read without following a link; nullopt when unreadable.
std::optional<uint64_t> HashFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    uint64_t hash = kFnvOffset;
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            close(fd);
            return got == 0 ? std::optional<uint64_t>(hash) : std::nullopt;
        }
        hash = HashBytes(buffer.data(), static_cast<size_t>(got), hash);
    }
}

// True when the regular file at targetPath is exactly the one the marker recorded.
bool MarkerVouchesFor(const std::string& targetPath, uint64_t currentSize)
{
    const std::optional<EncoderMark> mark = ReadMarker(EncoderMarkerPath(targetPath));
    if (!mark || mark->size != currentSize) {
        return false;
    }
    const std::optional<uint64_t> hash = HashFile(targetPath);
    return hash && *hash == mark->hash;
}

EncoderImageResult PublishFile(const unsigned char* bytes, size_t size, mode_t mode, const std::string& targetPath)
{
    TemporaryFile temporary(targetPath);
    if (temporary.fd() < 0) {
        return EncoderImageResult::WriteFailed;
    }
    if (!WriteAll(temporary.fd(), bytes, size) || fchmod(temporary.fd(), mode) != 0 ||
        fsync(temporary.fd()) != 0 || !temporary.Close()) {
        return EncoderImageResult::WriteFailed;
    }
    // rename replaces a file atomically (even one a running encoder was started from) and
    // fails on a directory, so the target is always either the old file or the whole new one.
    if (rename(temporary.path().c_str(), targetPath.c_str()) != 0) {
        return EncoderImageResult::WriteFailed;
    }
    temporary.Commit();
    SyncDirectoryOf(targetPath);
    return EncoderImageResult::Written;
}

// A marker is written where none is, or over an earlier marker of ours; a failure only
// means the next start leaves this encoder alone.
void WriteMarker(const std::string& targetPath, const EncoderMark& mark)
{
    const std::string markerPath = EncoderMarkerPath(targetPath);
    struct stat info {};
    if (lstat(markerPath.c_str(), &info) == 0 && !(S_ISREG(info.st_mode) && ReadMarker(markerPath))) {
        return;
    }
    const std::string text = MarkerText(mark);
    PublishFile(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0644, markerPath);
}

}  // namespace

void ExtractEncoderImage(const std::string& targetPath)
{
    ExtractEncoderImageFrom(LoadResourceBytes(kEncoderImageId, kEncoderImageType), targetPath);
}

EncoderImageResult ExtractEncoderImageFrom(const std::string& image, const std::string& targetPath)
{
    if (image.empty()) {
        return EncoderImageResult::NoImage;
    }
    if (image.size() <= kHeaderBytes) {
        return EncoderImageResult::Corrupt;
    }
    const uint64_t unpackedSize = ReadUnpackedSize(image);
    const uint64_t streamSize = image.size() - kHeaderBytes;
    // An empty encoder would replace a working one with nothing.
    if (unpackedSize == 0 || unpackedSize > kMaxUnpackedSize ||
        unpackedSize > streamSize * kMaxInflateRatio + kInflateSlackBytes) {
        return EncoderImageResult::Refused;
    }

    std::unique_ptr<unsigned char[]> unpacked(new (std::nothrow) unsigned char[unpackedSize]);
    if (!unpacked) {
        return EncoderImageResult::OutOfMemory;
    }
    uLongf destLen = static_cast<uLongf>(unpackedSize);
    const int status = uncompress(unpacked.get(), &destLen,
                                  reinterpret_cast<const Bytef*>(image.data() + kHeaderBytes),
                                  static_cast<uLong>(streamSize));
    if (status == Z_BUF_ERROR) {
        return EncoderImageResult::LengthMismatch;  // the stream holds more than the header says
    }
    if (status != Z_OK) {
        return EncoderImageResult::Corrupt;
    }
    if (destLen != unpackedSize) {
        return EncoderImageResult::LengthMismatch;
    }

    if (targetPath.empty()) {
        return EncoderImageResult::WriteFailed;
    }
    // lstat: a link named like the encoder is the user's choice of encoder, never ours.
    struct stat info {};
    if (lstat(targetPath.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            return EncoderImageResult::WriteFailed;
        }
    } else {
        if (!S_ISREG(info.st_mode)) {
            return EncoderImageResult::Foreign;
        }
        // Same size is taken as same encoder: content is deliberately not compared.
        if (static_cast<uint64_t>(info.st_size) == unpackedSize) {
            return EncoderImageResult::Kept;
        }
        // Another size is replaced only when it is an encoder Brimsel wrote earlier.
        if (!MarkerVouchesFor(targetPath, static_cast<uint64_t>(info.st_size))) {
            return EncoderImageResult::Foreign;
        }
    }
    const size_t size = static_cast<size_t>(unpackedSize);
    const EncoderImageResult result = PublishFile(unpacked.get(), size, 0755, targetPath);
    if (result == EncoderImageResult::Written) {
        WriteMarker(targetPath, EncoderMark{unpackedSize, HashBytes(unpacked.get(), size)});
    }
    return result;
}

std::string EncoderMarkerPath(const std::string& targetPath)
{
    const std::string::size_type slash = targetPath.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : targetPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    return directory + "." + name + ".brimsel";
}

const char* EncoderImageResultName(EncoderImageResult result)
{
    switch (result) {
    case EncoderImageResult::NoImage: return "NoImage";
    case EncoderImageResult::Corrupt: return "Corrupt";
    case EncoderImageResult::LengthMismatch: return "LengthMismatch";
    case EncoderImageResult::Refused: return "Refused";
    case EncoderImageResult::OutOfMemory: return "OutOfMemory";
    case EncoderImageResult::Kept: return "Kept";
    case EncoderImageResult::Written: return "Written";
    case EncoderImageResult::WriteFailed: return "WriteFailed";
    case EncoderImageResult::Foreign: return "Foreign";
    }
    return "Unknown";
}

}  // namespace brimsel
