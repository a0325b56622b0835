// Reads the committed pictures from the source tree's resources/assets folder.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace imaging::test_support {

inline std::vector<std::uint8_t> read_asset(const std::string& name) {
    const std::string path = std::string(TARNWICK_ASSETS_DIR) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace imaging::test_support
