// Arbitrary bytes as a logo: an MR picture (or a PNG file) for ipbin --logo, and as the logo
// area of an IP.BIN. What decodes (a run past the picture's end cut there) must encode again to
// the same pixels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ipbin/logo.h"
#include "ipbin/logo_error.h"
#include "ipbin/mr_image.h"

#include "cd/ip_bin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    try {
        const ipbin::MrImage image = ipbin::decode_mr(input);
        if (image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
            __builtin_trap();
        const ipbin::MrImage again = ipbin::decode_mr(ipbin::encode_mr(image));
        // Our encoder writes exactly the picture: nothing past its end.
        if (again.pixels != image.pixels || again.palette != image.palette || again.pixels_past_end != 0)
            __builtin_trap();
    } catch (const ipbin::LogoError&) {
    }
    try {
        const std::vector<std::uint8_t> stored = ipbin::logo_from_file(input);
        if (stored.size() > ipbin::kLogoAreaSize)
            __builtin_trap();
    } catch (const ipbin::LogoError&) {
    }

    std::vector<std::uint8_t> ip_bin(cd::kIpBinSize, 0);
    std::copy_n(input.begin(), std::min(size, ipbin::kLogoAreaSize), ip_bin.begin() + ipbin::kLogoOffset);
    const ipbin::LogoInfo info = ipbin::inspect_logo(ip_bin);
    if (info.state == ipbin::LogoState::present) {
        const ipbin::MrImage logo = ipbin::read_logo(ip_bin);
        if (logo.width != info.width || logo.height != info.height || ipbin::logo_picture(logo).rgba.size() !=
                                                                          logo.pixels.size() * 4)
            __builtin_trap();
    }
    return 0;
}
