// PNG reading through libpng. libpng reports an error by calling back, and the callback must not
// return: it jumps back (longjmp) to the step that called libpng. So each step that calls libpng
// is a small function that holds nothing with a destructor, and the C++ objects (the pixels, the
// row pointers) are made between the steps; the structures libpng allocates are freed by RAII.
#include "imaging/png_decoder.h"

#include "imaging/picture_limits.h"

#include "common/byte_order.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace imaging {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kBytesPerPixel = 4; // of the decoded picture
// Chunk data libpng may hold at once (a palette, tRNS): far more than any of them needs.
constexpr png_alloc_size_t kLargestChunk = 1 << 20;

// What the callbacks share with the steps: the file, how far libpng has read, and its last error.
struct ReadState {
    std::span<const std::uint8_t> file;
    std::size_t position = 0;
    std::array<char, 256> message{};
    std::jmp_buf jump{};
};

ReadState& state_of(png_structp png) {
    return *static_cast<ReadState*>(png_get_error_ptr(png));
}

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    ReadState& state = state_of(png);
    std::strncpy(state.message.data(), message ? message : "unknown error", state.message.size() - 1);
    std::longjmp(state.jump, 1);
}

void on_warning(png_structp, png_const_charp) {} // what libpng tolerates, we take silently

void read_bytes(png_structp png, png_bytep into, std::size_t count) {
    ReadState& state = *static_cast<ReadState*>(png_get_io_ptr(png));
    if (count > state.file.size() - state.position)
        png_error(png, "the file is cut short");
    std::memcpy(into, state.file.data() + state.position, count);
    state.position += count;
}

// libpng's structures for one file, freed whatever happens.
class Decoder {
  public:
    explicit Decoder(ReadState& state)
        : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning)) {
        if (png_)
            info_ = png_create_info_struct(png_);
        if (!png_ || !info_)
            throw DecodeError("PNG: out of memory");
        png_set_read_fn(png_, &state, read_bytes);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }

    [[nodiscard]] png_structp png() const { return png_; }
    [[nodiscard]] png_infop info() const { return info_; }

  private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Reads the chunks up to the image data and sets the transformations to 8-bit RGBA; false when
// libpng refused the file (its reason in the state).
bool read_header(ReadState& state, png_structp png, png_infop info) {
    if (setjmp(state.jump))
        return false;
    png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
    png_set_chunk_malloc_max(png, kLargestChunk);
    // Every ancillary chunk but tRNS is skipped: names, profiles, gamma and text change no pixel.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    const int colour_type = png_get_color_type(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (bit_depth == 16)
        png_set_strip_16(png);
    if (colour_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (transparency)
        png_set_tRNS_to_alpha(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if ((colour_type & PNG_COLOR_MASK_ALPHA) == 0 && !transparency)
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    (void)png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

// Reads every row (every pass of an interlaced picture) and the chunks after them up to IEND.
bool read_pixels(ReadState& state, png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(state.jump))
        return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

[[noreturn]] void fail(const ReadState& state) {
    throw DecodeError("PNG: " + std::string(state.message.data()));
}

} // namespace

std::optional<PictureSize> png_declared_size(std::span<const std::uint8_t> file) {
    constexpr std::size_t kSizeEnd = 24; // signature, IHDR's length and type, width, height
    if (file.size() < kSizeEnd || !std::equal(kSignature.begin(), kSignature.end(), file.begin()) ||
        std::memcmp(file.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    return PictureSize{disc::get_be32(file.data() + 16), disc::get_be32(file.data() + 20)};
}

Image decode_png(std::span<const std::uint8_t> file) {
    if (file.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), file.begin()))
        throw DecodeError("PNG: not a PNG file (bad signature)");
    if (const std::optional<PictureSize> size = png_declared_size(file);
        size && (size->width > kMaxPictureSide || size->height > kMaxPictureSide))
        throw DecodeError("PNG: the picture is larger than " + std::to_string(kMaxPictureSide) +
                          " pixels on a side");
    ReadState state;
    state.file = file;
    const Decoder decoder(state);
    if (!read_header(state, decoder.png(), decoder.info()))
        fail(state);
    Image image;
    image.width = static_cast<int>(png_get_image_width(decoder.png(), decoder.info()));
    image.height = static_cast<int>(png_get_image_height(decoder.png(), decoder.info()));
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * kBytesPerPixel;
    if (png_get_rowbytes(decoder.png(), decoder.info()) != row_bytes)
        throw DecodeError("PNG: the picture does not convert to 8-bit RGBA");
    image.rgba.assign(row_bytes * static_cast<std::size_t>(image.height), 0);
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = image.rgba.data() + y * row_bytes;
    if (!read_pixels(state, decoder.png(), decoder.info(), rows.data()))
        fail(state);
    return image;
}

} // namespace imaging
