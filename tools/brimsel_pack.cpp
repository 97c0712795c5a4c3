// Build-time tool: packs a file as an encoder image (8-byte little-endian length + one zlib
// stream) for embedding into the executable.
//
//   brimsel_pack <input> <output>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

// Best compression: the build pays once, every start-up inflates; measured on Debian's
// ffmpeg, level 9 is 8 % smaller than level 1 and inflates no slower.
constexpr int kLevel = Z_BEST_COMPRESSION;

// The extractor refuses anything of 4 GiB or more.
constexpr uint64_t kMaxInputBytes = 0xFFFFFFFFull;

bool ReadFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    // Written beside the output and renamed, so an interrupted build leaves no truncated image.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: brimsel_pack <input> <output>\n";
        return 2;
    }
    std::string input;
    if (!ReadFile(argv[1], input)) {
        std::cerr << "brimsel_pack: cannot read " << argv[1] << "\n";
        return 1;
    }
    if (input.empty() || input.size() > kMaxInputBytes) {
        std::cerr << "brimsel_pack: " << argv[1] << " is empty or 4 GiB or larger\n";
        return 1;
    }

    uLongf packedSize = compressBound(static_cast<uLong>(input.size()));
    std::string image(8 + packedSize, '\0');
    const int status = compress2(reinterpret_cast<Bytef*>(image.data() + 8), &packedSize,
                                 reinterpret_cast<const Bytef*>(input.data()),
                                 static_cast<uLong>(input.size()), kLevel);
    if (status != Z_OK) {
        std::cerr << "brimsel_pack: compression failed (" << status << ")\n";
        return 1;
    }
    image.resize(8 + packedSize);
    uint64_t length = input.size();
    for (size_t i = 0; i < 8; ++i) {
        image[i] = static_cast<char>(length & 0xFF);
        length >>= 8;
    }

    if (!WriteFile(argv[2], image)) {
        std::cerr << "brimsel_pack: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
