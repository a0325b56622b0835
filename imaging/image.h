// A decoded picture held in memory, and the error every decoder throws.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace imaging {

// Pixels are stored row by row from the top, four bytes each in the order red, green, blue, alpha.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Thrown when picture data cannot be decoded; what() is one sentence saying why,
// for instance "PNG: CRC mismatch in chunk IDAT".
class DecodeError : public std::runtime_error {
  public:
    explicit DecodeError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace imaging
