/*
 * Turns a logo file into the MR bytes stored in an IP.BIN, and reads the logo area back. A PNG is
 * checked against the size limits from its header, decoded, mapped to palette indices by
 * logo_from_picture and encoded with encode_mr; an MR file is only checked and cut to its total
 * size. Either result must fit the 8,192-byte area at 0x3820, which store_logo clears before
 * writing and which inspect_logo and read_logo decode. Failures are raised as LogoError with a
 * one-sentence reason.
 */
#include "ipbin/logo.h"

#include "ipbin/display_text.h"
#include "ipbin/logo_error.h"

#include "imaging/png_decoder.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

namespace ipbin {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool is_png(std::span<const std::uint8_t> file) {
    return file.size() >= kPngSignature.size() &&
           std::equal(kPngSignature.begin(), kPngSignature.end(), file.begin());
}

void check_size(std::uint64_t width, std::uint64_t height) {
    // Compared as 64-bit values, so any width or height that a PNG header declares is compared
    // without wrapping.
    if (width > static_cast<std::uint64_t>(kLogoMaxWidth) ||
        height > static_cast<std::uint64_t>(kLogoMaxHeight))
        throw LogoError(std::to_string(width) + " x " + std::to_string(height) +
                        " pixels; a logo is at most " + std::to_string(kLogoMaxWidth) + " x " +
                        std::to_string(kLogoMaxHeight) + " pixels");
}

void check_colours(std::size_t colours) {
    if (colours > kLogoMaxColours)
        throw LogoError(grouped(colours) + " colours; a logo has at most " + std::to_string(kLogoMaxColours) +
                        ": reduce the picture to " + std::to_string(kLogoMaxColours) +
                        " colours or fewer first (with ImageMagick: convert PICTURE.png -colors " +
                        std::to_string(kLogoMaxColours) + " PICTURE-" + std::to_string(kLogoMaxColours) +
                        ".png, or an image editor's indexed-colour mode)");
}

void check_encoded_size(std::size_t size) {
    if (size > kLogoAreaSize)
        throw LogoError("encodes to " + grouped(size) + " bytes; the logo area holds at most " +
                        grouped(kLogoAreaSize) +
                        " (fewer colours, or larger areas of one colour, make it smaller)");
}

std::vector<std::uint8_t> logo_from_mr_file(std::span<const std::uint8_t> file) {
    const MrHeader header = read_mr_header(file); // the size judged before the pixels are decoded
    check_size(header.width, header.height);
    (void)decode_mr(file);
    const std::size_t total = header.total_size;
    // read_mr_header has made sure total is at most the file size, so begin() + total is in range.
    // Only zero bytes may follow that point, and they are not kept.
    if (std::any_of(file.begin() + static_cast<std::ptrdiff_t>(total), file.end(),
                    [](std::uint8_t byte) { return byte != 0; }))
        throw LogoError("MR image: data follows the " + grouped(total) + " bytes its header gives");
    check_encoded_size(total);
    return {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(total)};
}

std::span<const std::uint8_t> logo_area(std::span<const std::uint8_t> ip_bin) {
    // 0x3820 plus 8,192 bytes ends at 0x5820, inside the 32,768 bytes of a checked IP.BIN.
    return ip_bin.subspan(kLogoOffset, kLogoAreaSize);
}

// One channel of a partly transparent pixel blended over the transparent colour, rounded.
std::uint8_t over_transparent(std::uint8_t channel, std::uint8_t alpha, std::uint8_t behind) {
    // Adding 127 before dividing by 255 rounds to the nearest value. For example, channel 0 at
    // alpha 128 over 0xC0 gives (192 × 127 + 127) / 255 = 96, and alpha 255 gives the channel
    // unchanged.
    return static_cast<std::uint8_t>((unsigned{channel} * alpha + unsigned{behind} * (255u - alpha) + 127u) /
                                     255u);
}

MrColour logo_colour(const std::uint8_t* rgba) {
    const std::uint8_t alpha = rgba[3];
    // A fully transparent pixel becomes exactly the transparent colour, whatever its RGB bytes
    // hold.
    if (alpha == 0)
        return kTransparentColour;
    return MrColour{over_transparent(rgba[0], alpha, kTransparentColour.red),
                    over_transparent(rgba[1], alpha, kTransparentColour.green),
                    over_transparent(rgba[2], alpha, kTransparentColour.blue)};
}

} // namespace

MrImage logo_from_picture(const imaging::Image& picture) {
    check_size(static_cast<std::uint64_t>(picture.width), static_cast<std::uint64_t>(picture.height));
    MrImage logo;
    logo.width = picture.width;
    logo.height = picture.height;
    std::map<MrColour, std::size_t> indices;
    const std::size_t pixels =
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    logo.pixels.reserve(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const MrColour colour = logo_colour(picture.rgba.data() + i * 4);
        // indices.size() is taken before the insert, so a new colour gets the next free index: the
        // first colour gets 0 and the next new one gets 1.
        const auto [entry, added] = indices.try_emplace(colour, indices.size());
        if (added)
            logo.palette.push_back(colour);
        // Indices above 0xFF are capped only so they fit the byte; such a picture has more colours
        // than the limit and is refused after the loop.
        logo.pixels.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(entry->second, 0xFF)));
    }
    // This is checked after every pixel is read, so the message gives the picture's full colour
    // count.
    check_colours(logo.palette.size());
    return logo;
}

std::vector<std::uint8_t> logo_from_file(std::span<const std::uint8_t> file) {
    if (starts_with_mr_magic(file))
        return logo_from_mr_file(file);
    if (!is_png(file))
        throw LogoError("not a PNG file or an MR image");
    // Judged from the header before anything is decompressed: a small file may declare a huge picture.
    if (const std::optional<imaging::PictureSize> size = imaging::png_declared_size(file))
        check_size(size->width, size->height);
    imaging::Image picture;
    try {
        picture = imaging::decode_png(file);
    } catch (const imaging::DecodeError& error) {
        // Decoder errors are raised again as LogoError, so callers of logo_from_file see one error
        // type for a bad PNG as well.
        throw LogoError(error.what());
    }
    std::vector<std::uint8_t> mr = encode_mr(logo_from_picture(picture));
    // The limit applies to the encoded bytes: a 320 x 90 picture with no two equal neighbours in a
    // row needs 28,800 data bytes and is refused.
    check_encoded_size(mr.size());
    return mr;
}

LogoInfo inspect_logo(std::span<const std::uint8_t> ip_bin) {
    const std::span<const std::uint8_t> area = logo_area(ip_bin);
    LogoInfo info;
    // This is set before the magic test, so a report can tell an all-zero area from one that holds
    // other data.
    info.area_blank = std::all_of(area.begin(), area.end(), [](std::uint8_t byte) { return byte == 0; });
    if (!starts_with_mr_magic(area))
        return info;
    try {
        const MrHeader header = read_mr_header(area);
        info.size = header.total_size;
        info.width = static_cast<int>(header.width);
        info.height = static_cast<int>(header.height);
        info.colours = header.colours;
        // When the header reads but the pixels do not, size, width, height and colours stay filled
        // in even though the state becomes damaged.
        info.pixels_past_end = decode_mr(area).pixels_past_end;
        info.state = LogoState::present;
    } catch (const LogoError& error) {
        info.state = LogoState::damaged;
        info.problem = error.what();
    }
    return info;
}

MrImage read_logo(std::span<const std::uint8_t> ip_bin) {
    const std::span<const std::uint8_t> area = logo_area(ip_bin);
    if (!starts_with_mr_magic(area))
        throw LogoError("holds no logo (no MR image at 0x3820)");
    try {
        return decode_mr(area);
    } catch (const LogoError& error) {
        throw LogoError(std::string("the logo at 0x3820 is damaged: ") + error.what());
    }
}

std::string past_end_text(std::size_t pixels) {
    // The word is singular only for exactly one: 1 gives "1 pixel", 3 gives "3 pixels".
    return "pixel data runs " + grouped(pixels) + (pixels == 1 ? " pixel" : " pixels") +
           " past the end of the picture";
}

imaging::Image logo_picture(const MrImage& logo) {
    imaging::Image picture;
    picture.width = logo.width;
    picture.height = logo.height;
    picture.rgba.reserve(logo.pixels.size() * 4);
    for (const std::uint8_t index : logo.pixels) {
        const MrColour& colour = logo.palette.at(index);
        picture.rgba.insert(picture.rgba.end(), {colour.red, colour.green, colour.blue, 0xFF});
    }
    return picture;
}

void store_logo(std::span<std::uint8_t> ip_bin, std::span<const std::uint8_t> mr) {
    if (mr.size() > kLogoAreaSize)
        throw LogoError("the logo does not fit in the logo area");
    // Clearing first makes every byte after the new logo zero, so no part of an older, longer logo
    // remains.
    clear_logo(ip_bin);
    std::copy(mr.begin(), mr.end(), ip_bin.begin() + kLogoOffset);
}

void clear_logo(std::span<std::uint8_t> ip_bin) {
    std::fill_n(ip_bin.begin() + kLogoOffset, kLogoAreaSize, std::uint8_t{0});
}

} // namespace ipbin
