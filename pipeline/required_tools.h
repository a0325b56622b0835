// The files that must be in the tools folder, in the order they are checked.
#pragma once

#include <array>
#include <string_view>

namespace pipeline {

inline constexpr std::array<std::string_view, 4> RequiredTools = {
    "vorlix.exe",  // converter: ISO image to CDI image
    "bexil.exe",   // injector: writes the IP.BIN into the ISO image
    "mkisofs.exe", // builds the ISO 9660 image of the source folder
    "cygwin1.dll", // runtime library of the tools; never run
};

} // namespace pipeline
