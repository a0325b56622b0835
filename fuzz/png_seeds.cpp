// Writes the seed pictures of the PNG fuzz target into a folder: small valid files that
// between them use every scanline filter, split image data, an ancillary chunk, and the
// palette and grey colour types with transparency.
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

// A 4-bit palette picture with partial transparency, rows filtered "up" and "sub".
Bytes palette_picture() {
    namespace ts = imaging::test_support;
    Bytes file = ts::png_signature();
    ts::append(file, ts::png_chunk("IHDR", ts::ihdr_data(5, 3, 4, 3)));
    ts::append(file, ts::png_chunk("PLTE", Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 192, 192, 192}));
    ts::append(file, ts::png_chunk("tRNS", Bytes{255, 128, 0}));
    const Bytes scanlines = {0, 0x01, 0x23, 0x10, 2, 0x11, 0x00, 0x01, 1, 0x30, 0x01, 0x02};
    ts::append(file, ts::png_chunk("IDAT", ts::zlib_compress(scanlines)));
    ts::append(file, ts::png_chunk("IEND", {}));
    return file;
}

// A 1-bit grey picture whose white is transparent.
Bytes one_bit_grey() {
    namespace ts = imaging::test_support;
    Bytes file = ts::png_signature();
    ts::append(file, ts::png_chunk("IHDR", ts::ihdr_data(10, 2, 1, 0)));
    ts::append(file, ts::png_chunk("tRNS", Bytes{0, 1}));
    const Bytes scanlines = {0, 0b10110011, 0b01000000, 0, 0b01001100, 0b10000000};
    ts::append(file, ts::png_chunk("IDAT", ts::zlib_compress(scanlines)));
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
        {"palette-4-bit.png", palette_picture()},
        {"grey-1-bit.png", one_bit_grey()},
    };
    for (const Seed& seed : seeds)
        if (!write_file(folder + "/" + seed.name, seed.bytes)) {
            std::perror((folder + "/" + seed.name).c_str());
            return 1;
        }
    return 0;
}
