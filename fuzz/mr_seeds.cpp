// Writes the seed logos of the MR fuzz target into a folder: MR pictures from our encoder with
// runs of every length class and a full palette, and a small PNG picture for the PNG path.
//   mr_seeds FOLDER
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/png_encoder.h"
#include "ipbin/logo.h"
#include "ipbin/mr_image.h"

namespace {

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// One row of runs: 1, 2, 0x7F, 0x80, 0xFF, 0x100 and 0x17F pixels, each of the next colour.
ipbin::MrImage runs() {
    ipbin::MrImage image;
    image.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0xC0, 0xC0, 0xC0}};
    std::uint8_t index = 0;
    for (const std::size_t length : {1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x17F}) {
        image.pixels.insert(image.pixels.end(), length, index);
        index = static_cast<std::uint8_t>((index + 1) % image.palette.size());
    }
    image.width = static_cast<int>(image.pixels.size());
    image.height = 1;
    return image;
}

// 16 x 8 pixels using all 128 colours.
ipbin::MrImage full_palette() {
    ipbin::MrImage image;
    for (int i = 0; i < 128; ++i)
        image.palette.push_back({static_cast<std::uint8_t>(i * 2), static_cast<std::uint8_t>(255 - i), 64});
    image.width = 16;
    image.height = 8;
    for (int i = 0; i < 128; ++i)
        image.pixels.push_back(static_cast<std::uint8_t>(i));
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: mr_seeds FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    ipbin::MrImage stripes = runs();
    stripes.width = 40;
    stripes.pixels.resize(40 * 10);
    stripes.height = 10;
    const bool written = write_file(folder + "/runs.mr", ipbin::encode_mr(runs())) &&
                         write_file(folder + "/full-palette.mr", ipbin::encode_mr(full_palette())) &&
                         write_file(folder + "/stripes.png", imaging::encode_png(ipbin::logo_picture(stripes)));
    if (!written) {
        std::fprintf(stderr, "mr_seeds: %s: cannot write the seeds\n", folder.c_str());
        return 1;
    }
    return 0;
}
