// The boot logo of an IP.BIN: an MR picture in the bootstrap at 0x3820, in an area of 8,192
// bytes (the common homebrew layout). A logo "is present" when the area starts with an MR
// picture that reads whole within the area: a good header (mr_image.h: read_mr_header) and pixel
// data that decodes. When the area starts with "MR" but the rest does not read, the logo is
// "damaged"; otherwise there is none (the area may then hold zeros, or other data).
#pragma once

#include "ipbin/mr_image.h"

#include "imaging/image.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ipbin {

inline constexpr std::size_t kLogoOffset = 0x3820;
inline constexpr std::size_t kLogoAreaSize = 8192;
inline constexpr int kLogoMaxWidth = 320;
inline constexpr int kLogoMaxHeight = 90;
inline constexpr std::size_t kLogoMaxColours = kMrMaxColours;
// The console shows this colour as transparent; transparent pixels of a picture become it.
inline constexpr MrColour kTransparentColour{0xC0, 0xC0, 0xC0};

// A picture's pixels as palette indices: colours in the order they first appear, row by row;
// transparent pixels (alpha 0) become kTransparentColour, and partly transparent ones are blended
// over it. Throws LogoError when the picture is
// larger than 320 x 90 or has more than 128 colours, naming the limit and the picture's figure.
[[nodiscard]] MrImage logo_from_picture(const imaging::Image& picture);

// The MR bytes to store for a logo file: a PNG file (its size judged from its header before it
// is decoded, then converted as above; any standard PNG form) or an MR file (checked,
// then kept as it is; zero bytes after its total size are allowed). Both must keep within the
// limits, and the encoded size within 8,192 bytes. Throws LogoError naming the limit exceeded.
[[nodiscard]] std::vector<std::uint8_t> logo_from_file(std::span<const std::uint8_t> file);

enum class LogoState { none, present, damaged };

struct LogoInfo {
    LogoState state = LogoState::none;
    std::string problem;  // for a damaged logo: why it does not decode
    std::size_t size = 0; // the MR total size
    int width = 0;
    int height = 0;
    std::size_t colours = 0;
    bool area_blank = true; // the whole area holds zeros
    std::size_t pixels_past_end = 0; // for a present logo: mr_image.h, MrImage
};

// What the logo area of an IP.BIN holds.
[[nodiscard]] LogoInfo inspect_logo(std::span<const std::uint8_t> ip_bin);

// The logo, decoded; throws LogoError when the area holds none or a damaged one.
[[nodiscard]] MrImage read_logo(std::span<const std::uint8_t> ip_bin);

// "pixel data runs 1 pixel past the end of the picture", for a logo whose data gives `pixels`
// more than its size (some encoders write one too many).
[[nodiscard]] std::string past_end_text(std::size_t pixels);

// The picture as RGBA pixels (alpha 255 everywhere), for writing it out.
[[nodiscard]] imaging::Image logo_picture(const MrImage& logo);

// Clears the area to zero and writes `mr` (at most 8,192 bytes) at its start.
void store_logo(std::span<std::uint8_t> ip_bin, std::span<const std::uint8_t> mr);
// Clears the area to zero.
void clear_logo(std::span<std::uint8_t> ip_bin);

} // namespace ipbin
