// Writes the seed pictures of the PNG fuzz target into a folder: small valid files that
// between them use every scanline filter, split image data and an ancillary chunk.
//   png_seeds FOLDER
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "png_test_writer.h"

namespace {

using imaging::test_support::Bytes;

bool write_file(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// A valid picture with a text chunk between the header and the image data.
Bytes with_text_chunk(const imaging::Image& image, const std::vector<std::uint8_t>& filters) {
    namespace ts = imaging::test_support;
    Bytes file = ts::png_signature();
    ts::append(file, ts::png_chunk("IHDR", ts::ihdr_data(static_cast<std::uint32_t>(image.width),
                                                         static_cast<std::uint32_t>(image.height))));
    constexpr char kText[] = "Comment\0seed"; // keyword, separator, text
    ts::append(file, ts::png_chunk("tEXt", Bytes(kText, kText + sizeof kText - 1)));
    ts::append(file, ts::png_chunk("IDAT", ts::zlib_compress(ts::filtered_scanlines(image, filters))));
    ts::append(file, ts::png_chunk("IEND", {}));
    return file;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: png_seeds FOLDER\n", stderr);
        return 2;
    }
    namespace ts = imaging::test_support;
    const std::string folder = argv[1];
    struct Seed {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Seed> seeds = {
        {"one-pixel.png", ts::make_png(ts::pattern_image(1, 1, 1), std::vector<std::uint8_t>{0})},
        {"all-filters.png", ts::make_png(ts::pattern_image(5, 5, 2), std::vector<std::uint8_t>{0, 1, 2, 3, 4})},
        {"split-data.png", ts::make_png(ts::pattern_image(7, 4, 3), std::vector<std::uint8_t>{4, 3, 2, 1}, 3)},
        {"text-chunk.png", with_text_chunk(ts::pattern_image(3, 2, 4), {1, 2})},
    };
    for (const Seed& seed : seeds)
        if (!write_file(folder + "/" + seed.name, seed.bytes)) {
            std::perror((folder + "/" + seed.name).c_str());
            return 1;
        }
    return 0;
}
