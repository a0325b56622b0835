// Arbitrary bytes as a PNG file for the program's PNG reading (libpng, and our steps around it).
#include <cstddef>
#include <cstdint>
#include <span>

#include "imaging/image.h"
#include "imaging/picture_limits.h"
#include "imaging/png_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const imaging::Image image = imaging::decode_png(std::span<const std::uint8_t>(data, size));
        // A decoded picture must be as large as its header says, and no larger than allowed.
        const bool sane = image.width > 0 && image.height > 0 && image.width <= imaging::kMaxPictureSide &&
                          image.height <= imaging::kMaxPictureSide &&
                          image.rgba.size() == static_cast<std::size_t>(image.width) *
                                                   static_cast<std::size_t>(image.height) * 4;
        if (!sane)
            __builtin_trap();
    } catch (const imaging::DecodeError&) {
        // A refused file is a correct answer.
    }
    return 0;
}
