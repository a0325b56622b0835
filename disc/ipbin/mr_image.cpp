/*
 * Reads and writes MR pictures. Each one is a header, then a palette of four-byte entries stored
 * as blue, green, red and a zero byte, then run-length pixel data. read_mr_header checks the
 * header against the available bytes. decode_mr builds the palette, bounds the pixel count by the
 * data length before allocating, and lets RunReader fill a width × height index buffer while
 * counting pixels that run past the end. encode_mr writes the same layout, splitting each row into
 * runs that put_run writes in the code forms RunReader reads.
 */
#include "ipbin/mr_image.h"

#include "ipbin/logo_error.h"

#include "common/byte_order.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace ipbin {
namespace {

constexpr std::uint32_t kMaxSide = 4096;
constexpr std::size_t kPaletteEntrySize = 4;
// Bytes below 0x80 are single pixels holding the palette index itself; bytes from 0x80 up start
// runs.
constexpr std::uint8_t kFirstRunCode = 0x80;
constexpr std::uint8_t kCountedRun = 0x81; // 0x81 n v
constexpr std::uint8_t kLongRun = 0x82;    // 0x82 n v with n >= 0x80; otherwise 0x82 v is two pixels
constexpr std::size_t kShortRunMax = 0x7F;
constexpr std::size_t kCountedRunMax = 0xFF;
constexpr std::size_t kLongRunBase = 0x100;
constexpr std::size_t kMaxPixelsPerDataByte = (kMrLongestRun + 2) / 3; // 0x82 n v: 0x17F pixels in 3 bytes

// Header fields, as offsets from the start of the picture.
constexpr std::size_t kTotalSizeAt = 2;
constexpr std::size_t kDataOffsetAt = 10;
constexpr std::size_t kWidthAt = 14;
constexpr std::size_t kHeightAt = 18;
constexpr std::size_t kColoursAt = 26;

[[noreturn]] void fail(const std::string& reason) { throw LogoError("MR image: " + reason); }

// Reads the run-length stream into `pixels` (already sized to width x height).
class RunReader {
  public:
    RunReader(std::span<const std::uint8_t> data, std::size_t colours) : data_(data), colours_(colours) {}

    // Returns how many pixels the data gives past the picture's end (left out).
    std::size_t read_into(std::vector<std::uint8_t>& pixels) {
        std::size_t filled = 0;
        std::size_t past_end = 0;
        while (filled < pixels.size()) {
            const Run run = next_run();
            // A run that overshoots the last pixel fills only what remains, and the rest is
            // counted as past the end. For example, a 40-pixel run with 10 pixels left keeps 10
            // and counts 30.
            const std::size_t kept = std::min(run.count, pixels.size() - filled);
            std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(filled), kept, run.index);
            filled += kept;
            past_end += run.count - kept;
        }
        // Whole, valid codes after the picture's end are pixels too many; anything else is ignored.
        try {
            // Counting stops at the first code that fails to read; the exception is swallowed and
            // the count so far stands.
            while (position_ < data_.size())
                past_end += next_run().count;
        } catch (const LogoError&) {
        }
        return past_end;
    }

  private:
    struct Run {
        std::size_t count = 1;
        std::uint8_t index = 0;
    };

    Run next_run() {
        const std::uint8_t code = next("a pixel");
        Run run{1, code};
        if (code >= kFirstRunCode) {
            // For codes 0x83 to 0xFF, the low seven bits are the count and an index byte follows.
            run.count = code & 0x7Fu;
            if (code == kCountedRun || code == kLongRun) {
                const std::uint8_t after = next("a run");
                // After 0x81 or 0x82, a next byte below 0x80 is the index itself, giving 1 or 2
                // pixels; otherwise it is a count and the index follows.
                if (after < kFirstRunCode) { // 0x81 v: one pixel; 0x82 v: two pixels
                    run.index = after;
                } else {
                    // 0x81 n gives n pixels (0x80 to 0xFF), while 0x82 n gives 0x100 + (n - 0x80),
                    // so 0x82 0xFF is 0x17F pixels.
                    run.count = code == kCountedRun ? after : kLongRunBase + (after - kFirstRunCode);
                    run.index = next("a run");
                }
            } else {
                run.index = next("a run");
            }
            // Only the bare code 0x80 can give zero, and reading it took two bytes, so position_ -
            // 2 is the code's own offset.
            if (run.count == 0)
                fail("a run of no pixels at data byte " + std::to_string(position_ - 2));
        }
        // Every index, whether from a plain byte or from a run, must lie within the header's
        // palette.
        if (run.index >= colours_)
            fail("pixel index " + std::to_string(run.index) + " is outside the palette of " +
                 std::to_string(colours_) + " colours");
        return run;
    }

    std::uint8_t next(const char* what) {
        if (position_ >= data_.size())
            fail(std::string("the pixel data ends inside ") + what + " before the picture is complete");
        return data_[position_++];
    }

    std::span<const std::uint8_t> data_;
    std::size_t colours_;
    std::size_t position_ = 0;
};

void put_run(std::vector<std::uint8_t>& out, std::uint8_t index, std::size_t count) {
    while (count > 0) {
        // Longer runs are split into pieces of at most kMrLongestRun pixels, each written with its
        // own code.
        const std::size_t run = std::min(count, kMrLongestRun);
        if (run == 1) {
            out.push_back(index);
        } else if (run <= kShortRunMax) {
            out.push_back(static_cast<std::uint8_t>(kFirstRunCode | run));
            out.push_back(index);
        } else if (run <= kCountedRunMax) {
            out.insert(out.end(), {kCountedRun, static_cast<std::uint8_t>(run), index});
        } else {
            // From 0x100 up, the count byte is 0x80 + (count - 0x100), so a piece of 0x100 pixels
            // is written as 0x82 0x80 and the index.
            out.insert(out.end(), {kLongRun, static_cast<std::uint8_t>(kFirstRunCode + (run - kLongRunBase)), index});
        }
        count -= run;
    }
}

} // namespace

bool starts_with_mr_magic(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'R';
}

MrHeader read_mr_header(std::span<const std::uint8_t> bytes) {
    if (!starts_with_mr_magic(bytes))
        fail("does not start with MR");
    if (bytes.size() < kMrHeaderSize)
        fail("the header is cut short (" + std::to_string(bytes.size()) + " bytes)");
    const std::uint8_t* p = bytes.data();
    MrHeader header;
    header.total_size = disc::get_le32(p + kTotalSizeAt);
    header.data_offset = disc::get_le32(p + kDataOffsetAt);
    header.width = disc::get_le32(p + kWidthAt);
    header.height = disc::get_le32(p + kHeightAt);
    header.colours = disc::get_le32(p + kColoursAt);
    // The colour count is checked first because the palette end computed below depends on it.
    if (header.colours == 0 || header.colours > kMrMaxColours)
        fail("the header gives " + std::to_string(header.colours) + " colours (1 to 128 are possible)");
    const std::size_t palette_end = kMrHeaderSize + kPaletteEntrySize * header.colours;
    // The pixel data must start right after the palette; with 16 colours it starts at
    // kMrHeaderSize + 64.
    if (header.data_offset != palette_end)
        fail("the data offset " + std::to_string(header.data_offset) + " does not follow the palette (" +
             std::to_string(palette_end) + ")");
    if (header.total_size < palette_end)
        fail("the total size " + std::to_string(header.total_size) + " leaves no room for the palette");
    // Once the total size is known to lie within the span, the palette and the data (which end at
    // or before it) can be read without further bounds checks.
    if (header.total_size > bytes.size())
        fail("the header gives " + std::to_string(header.total_size) + " bytes, but only " +
             std::to_string(bytes.size()) + " are there");
    // The 4096 limit per side keeps width × height at most 16,777,216 pixels.
    if (header.width == 0 || header.height == 0 || header.width > kMaxSide || header.height > kMaxSide)
        fail("the header gives " + std::to_string(header.width) + " x " + std::to_string(header.height) +
             " pixels (1 to 4096 a side are possible)");
    return header;
}

MrImage decode_mr(std::span<const std::uint8_t> bytes) {
    const MrHeader header = read_mr_header(bytes);
    MrImage image;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    for (std::size_t i = 0; i < header.colours; ++i) {
        const std::uint8_t* entry = bytes.data() + kMrHeaderSize + i * kPaletteEntrySize;
        image.palette.push_back(MrColour{entry[2], entry[1], entry[0]});
    }
    // No code gives more than 0x17F pixels for 3 bytes: data too short for the picture is
    // refused before the pixels are allocated.
    const std::size_t data_size = header.total_size - header.data_offset;
    const std::size_t pixels = static_cast<std::size_t>(header.width) * header.height;
    // For example, a header claiming 4096 × 4096 pixels over 10 data bytes is refused here instead
    // of allocating 16,777,216 bytes.
    if (pixels > data_size * kMaxPixelsPerDataByte)
        fail("the pixel data (" + std::to_string(data_size) + " bytes) is too short for " +
             std::to_string(header.width) + " x " + std::to_string(header.height) + " pixels");
    image.pixels.assign(pixels, 0);
    image.pixels_past_end =
        RunReader(bytes.subspan(header.data_offset, data_size), header.colours).read_into(image.pixels);
    return image;
}

std::vector<std::uint8_t> encode_mr(const MrImage& image) {
    if (image.palette.empty() || image.palette.size() > kMrMaxColours)
        throw std::invalid_argument("MR image: a palette holds 1 to 128 colours");
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        throw std::invalid_argument("MR image: the pixels do not match the size");
    const std::size_t colours = image.palette.size();
    // The header starts as zeros, so the fields written at the end land in place and every other
    // header byte stays zero.
    std::vector<std::uint8_t> out(kMrHeaderSize, 0);
    for (const MrColour& colour : image.palette)
        out.insert(out.end(), {colour.blue, colour.green, colour.red, 0});
    const std::size_t data_offset = out.size();

    const std::size_t width = static_cast<std::size_t>(image.width);
    for (std::size_t row = 0; row < static_cast<std::size_t>(image.height); ++row) {
        const std::uint8_t* line = image.pixels.data() + row * width;
        // Runs never cross a row end: each row is split on its own, so a picture in one colour
        // still gives at least one run per row.
        for (std::size_t x = 0; x < width;) {
            const std::uint8_t index = line[x];
            // Checking the run's first pixel checks the whole run, because every pixel in the run
            // holds that same value.
            if (index >= colours)
                throw std::invalid_argument("MR image: a pixel index is outside the palette");
            std::size_t end = x + 1;
            while (end < width && line[end] == index)
                ++end;
            put_run(out, index, end - x);
            x = end;
        }
    }

    out[0] = 'M';
    out[1] = 'R';
    // The total size covers the whole output (header, palette and data), which is known only after
    // the data is written.
    disc::put_le32(out.data() + kTotalSizeAt, static_cast<std::uint32_t>(out.size()));
    disc::put_le32(out.data() + kDataOffsetAt, static_cast<std::uint32_t>(data_offset));
    disc::put_le32(out.data() + kWidthAt, static_cast<std::uint32_t>(image.width));
    disc::put_le32(out.data() + kHeightAt, static_cast<std::uint32_t>(image.height));
    disc::put_le32(out.data() + kColoursAt, static_cast<std::uint32_t>(colours));
    return out;
}

} // namespace ipbin
