// JPEG decoding through libjpeg. libjpeg reports errors by calling error_exit,
// which must not return; ours jumps back to a small guarded call that holds no C++
// objects, and the C++ side then throws DecodeError with libjpeg's message.
// Warnings (truncated or damaged data that libjpeg would paper over) count as errors.
#include "imaging/jpeg_decoder.h"

#include "imaging/picture_limits.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>

#include <jpeglib.h>

namespace imaging {
namespace {

constexpr std::size_t kRgbBytes = 3;
constexpr std::size_t kRgbaBytes = 4;

struct ErrorManager {
    jpeg_error_mgr base{};
    std::jmp_buf resume{};
    char message[JMSG_LENGTH_MAX] = {};
};

ErrorManager& error_manager_of(j_common_ptr info) {
    // base is the first member, so libjpeg's pointer to it is a pointer to the whole manager.
    return *reinterpret_cast<ErrorManager*>(info->err);
}

extern "C" void on_error_exit(j_common_ptr info) {
    ErrorManager& manager = error_manager_of(info);
    manager.base.format_message(info, manager.message);
    std::longjmp(manager.resume, 1);
}

extern "C" void on_emit_message(j_common_ptr info, int level) {
    if (level < 0) // a warning: the data is damaged
        on_error_exit(info);
}

// Plain data handed through the guarded calls; nothing here has a destructor.
struct ScanlineTarget {
    std::uint8_t* rgb = nullptr;
    std::size_t row_bytes = 0;
};

using Step = void (*)(jpeg_decompress_struct&, ScanlineTarget&);

// Runs one libjpeg step; returns false when libjpeg reported an error. Only trivially
// destructible objects live between the setjmp and a longjmp back to it.
bool run_guarded(ErrorManager& manager, jpeg_decompress_struct& info, ScanlineTarget& target, Step step) {
    if (setjmp(manager.resume) != 0)
        return false;
    step(info, target);
    return true;
}

void start_step(jpeg_decompress_struct& info, ScanlineTarget&) {
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
}

void scanlines_step(jpeg_decompress_struct& info, ScanlineTarget& target) {
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = target.rgb + static_cast<std::size_t>(info.output_scanline) * target.row_bytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
}

class Decompressor {
  public:
    Decompressor() {
        info_.err = jpeg_std_error(&errors_.base);
        errors_.base.error_exit = on_error_exit;
        errors_.base.emit_message = on_emit_message;
        // Creating the decompressor can itself fail (out of memory).
        ScanlineTarget none;
        if (!run_guarded(errors_, info_, none, [](jpeg_decompress_struct& info, ScanlineTarget&) {
                jpeg_create_decompress(&info);
            }))
            throw DecodeError(std::string("JPEG: ") + errors_.message);
        created_ = true;
    }
    ~Decompressor() {
        if (created_)
            jpeg_destroy_decompress(&info_);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    void run(Step step, ScanlineTarget& target) {
        if (!run_guarded(errors_, info_, target, step))
            throw DecodeError(std::string("JPEG: ") + errors_.message);
    }

    jpeg_decompress_struct& info() { return info_; }

  private:
    ErrorManager errors_;
    jpeg_decompress_struct info_{};
    bool created_ = false;
};

} // namespace

Image decode_jpeg(std::span<const std::uint8_t> file) {
    if (file.empty())
        throw DecodeError("JPEG: the file is empty");
    if (file.size() > std::numeric_limits<unsigned long>::max())
        throw DecodeError("JPEG: the file is too large");

    Decompressor decompressor;
    jpeg_decompress_struct& info = decompressor.info();
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));

    ScanlineTarget target;
    decompressor.run(start_step, target);
    if (info.output_width > static_cast<JDIMENSION>(kMaxPictureSide) ||
        info.output_height > static_cast<JDIMENSION>(kMaxPictureSide))
        throw DecodeError("JPEG: the picture is larger than " + std::to_string(kMaxPictureSide) +
                          " pixels on a side");
    if (info.output_components != static_cast<int>(kRgbBytes))
        throw DecodeError("JPEG: the picture could not be converted to RGB");

    const std::size_t width = info.output_width;
    const std::size_t height = info.output_height;
    std::vector<std::uint8_t> rgb(width * height * kRgbBytes);
    target.rgb = rgb.data();
    target.row_bytes = width * kRgbBytes;
    decompressor.run(scanlines_step, target);

    Image image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.rgba.resize(width * height * kRgbaBytes);
    for (std::size_t pixel = 0; pixel < width * height; ++pixel) {
        image.rgba[pixel * kRgbaBytes + 0] = rgb[pixel * kRgbBytes + 0];
        image.rgba[pixel * kRgbaBytes + 1] = rgb[pixel * kRgbBytes + 1];
        image.rgba[pixel * kRgbaBytes + 2] = rgb[pixel * kRgbBytes + 2];
        image.rgba[pixel * kRgbaBytes + 3] = 0xFF;
    }
    return image;
}

} // namespace imaging
