// -o -: the image goes to standard output, byte for byte, for a pipe or a redirected file.
#pragma once

#include <cstdint>
#include <span>

#include "image_output.h"

namespace disc::iso {

// The output name that means standard output.
inline constexpr const char* kStandardOutputName = "-";
// How messages name standard output as the image's destination.
inline constexpr const char* kStandardOutputShown = "standard output";

// Whether standard output is a terminal (a console on Windows), where an image has no place.
[[nodiscard]] bool stdout_is_terminal();

class StandardOutputSink final : public ImageSink {
  public:
    // Throws disc::Error "standard output: cannot be written: reason".
    void write(std::span<const std::uint8_t> bytes) override;
};

} // namespace disc::iso
