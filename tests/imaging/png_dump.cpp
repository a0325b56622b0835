// Decodes one PNG file with our decoder and writes "width height\n" and the RGBA bytes to
// standard output, for png_cross_check.py to compare with an independent reader.
#include "imaging/png_decoder.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: png_dump FILE.png\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot open the file\n";
        return 1;
    }
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        const imaging::Image image = imaging::decode_png(file);
        std::cout << image.width << ' ' << image.height << '\n';
        std::cout.write(reinterpret_cast<const char*>(image.rgba.data()), static_cast<std::streamsize>(image.rgba.size()));
        return std::cout.good() ? 0 : 1;
    } catch (const imaging::DecodeError& error) {
        std::cerr << argv[1] << ": " << error.what() << '\n';
        return 1;
    }
}
