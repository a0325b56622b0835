// PNG writing through libpng for the pictures we hand out (a logo read from an IP.BIN). As in the
// decoder, the step that calls libpng holds nothing with a destructor: libpng's error callback
// jumps back to it.
#include "imaging/png_encoder.h"

#include "imaging/picture_limits.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

namespace imaging {
namespace {

constexpr std::size_t kBytesPerPixel = 4;

// Shared by the callbacks and write_picture: libpng hands it back as both its error pointer and
// its I/O pointer, and file points at the caller's output vector.
struct WriteState {
    std::vector<std::uint8_t>* file = nullptr;
    std::array<char, 256> message{};
    std::jmp_buf jump{};
};

// The message array starts zeroed and at most 255 bytes are copied, so it always ends in a NUL;
// the longjmp lands in write_picture's setjmp.
[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    WriteState& state = *static_cast<WriteState*>(png_get_error_ptr(png));
    std::strncpy(state.message.data(), message ? message : "unknown error", state.message.size() - 1);
    std::longjmp(state.jump, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Each block libpng produces is appended, so the whole PNG file builds up in memory.
void write_bytes(png_structp png, png_bytep data, std::size_t count) {
    WriteState& state = *static_cast<WriteState*>(png_get_io_ptr(png));
    state.file->insert(state.file->end(), data, data + count);
}

// Nothing to flush: the output is already in the vector.
void flush(png_structp) {}

class Encoder {
  public:
    explicit Encoder(WriteState& state)
        : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning)) {
        if (png_)
            info_ = png_create_info_struct(png_);
        if (!png_ || !info_)
            throw std::runtime_error("PNG: out of memory");
        png_set_write_fn(png_, &state, write_bytes, flush);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    // When creating the info structure failed, only the write structure is freed.
    ~Encoder() { png_destroy_write_struct(&png_, info_ ? &info_ : nullptr); }

    [[nodiscard]] png_structp png() const { return png_; }
    [[nodiscard]] png_infop info() const { return info_; }

  private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Returns false when libpng reported an error, with its reason in state.message; only plain
// pointers live between the setjmp and a longjmp.
bool write_picture(WriteState& state, png_structp png, png_infop info, png_uint_32 width, png_uint_32 height,
                   png_bytepp rows) {
    if (setjmp(state.jump))
        return false;
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Maximum zlib compression and no row filtering, so every row is written as stored, after its
    // filter byte.
    png_set_compression_level(png, 9);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

} // namespace

std::vector<std::uint8_t> encode_png(const Image& image) {
    // The pixel count must match the size exactly; for instance, 40 x 10 needs 40 * 10 * 4 = 1600
    // bytes.
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxPictureSide ||
        image.height > kMaxPictureSide ||
        image.rgba.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * kBytesPerPixel)
        throw std::invalid_argument("PNG: the picture's size does not match its pixels");
    std::vector<std::uint8_t> file;
    WriteState state;
    state.file = &file;
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * kBytesPerPixel;
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    // The const_cast is needed because libpng's row type is non-const.
    for (std::size_t y = 0; y < rows.size(); ++y) // libpng only reads them
        rows[y] = const_cast<png_bytep>(image.rgba.data() + y * row_bytes);
    const Encoder encoder(state);
    if (!write_picture(state, encoder.png(), encoder.info(), static_cast<png_uint_32>(image.width),
                       static_cast<png_uint_32>(image.height), rows.data()))
        throw std::runtime_error("PNG: the picture could not be written: " +
                                 std::string(state.message.data()));
    // Filled through write_bytes while write_picture ran.
    return file;
}

} // namespace imaging
