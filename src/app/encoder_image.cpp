#include "app/encoder_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "app/resources.h"
#include "base/file.h"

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

EncoderImageResult WriteEncoder(const unsigned char* bytes, size_t size, const std::string& targetPath)
{
    TemporaryFile temporary(targetPath);
    if (temporary.fd() < 0) {
        return EncoderImageResult::WriteFailed;
    }
    if (!WriteAll(temporary.fd(), bytes, size) || fchmod(temporary.fd(), 0755) != 0 ||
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

    // Same size is taken as same encoder: content is deliberately not compared.
    nek_cppbase::FileStat stat;
    if (nek_cppbase::GetFileStat(targetPath, &stat) == 0 && stat.isRegularFile &&
        static_cast<uint64_t>(stat.size) == unpackedSize) {
        return EncoderImageResult::Kept;
    }
    if (targetPath.empty()) {
        return EncoderImageResult::WriteFailed;
    }
    return WriteEncoder(unpacked.get(), static_cast<size_t>(unpackedSize), targetPath);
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
    }
    return "Unknown";
}

}  // namespace brimsel
