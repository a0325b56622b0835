/*
 * Converts decoded RGBA pictures into 32-bit top-down DIB sections and reads raw resource bytes
 * from the executable. dib_from_image builds the header with top_down_32bit_info, writes the
 * section's memory pixel by pixel, and flushes GDI before returning the bitmap.
 */
#include "win/bitmap.h"

#include "win/system_error.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace win {

BITMAPINFO top_down_32bit_info(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // negative: rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

BitmapHandle dib_from_image(const imaging::Image& image, bool premultiply) {
    // Computed in size_t before the checks so that a large width times height cannot overflow int.
    // A zero or negative dimension is refused by the next line whatever this product is.
    const auto pixel_count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() != pixel_count * 4) {
        throw std::invalid_argument("picture has no pixels or the wrong number of them");
    }
    BITMAPINFO info = top_down_32bit_info(image.width, image.height);
    void* bits = nullptr;
    BitmapHandle bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr) {
        throw_last_error("CreateDIBSection");
    }
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < pixel_count; ++i) {
        const std::uint8_t* in = &image.rgba[i * 4];
        const unsigned alpha = premultiply ? in[3] : 255U;
        // DIB pixels are blue, green, red, alpha.
        out[i * 4 + 0] = static_cast<std::uint8_t>((in[2] * alpha + 127U) / 255U);
        out[i * 4 + 1] = static_cast<std::uint8_t>((in[1] * alpha + 127U) / 255U);
        out[i * 4 + 2] = static_cast<std::uint8_t>((in[0] * alpha + 127U) / 255U);
        out[i * 4 + 3] = static_cast<std::uint8_t>(alpha);
    }
    // The bits were written directly through the pointer, so pending GDI work is flushed before
    // the caller uses the bitmap.
    GdiFlush();
    return bitmap;
}

std::span<const std::uint8_t> resource_bytes(int id, const wchar_t* type) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        throw std::runtime_error("resource " + std::to_string(id) + " is missing from the program");
    }
    // The span points into the loaded module's memory; no copy is made, and its length comes from
    // SizeofResource.
    return {static_cast<const std::uint8_t*>(data), SizeofResource(module, found)};
}

} // namespace win
