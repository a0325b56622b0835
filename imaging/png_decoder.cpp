// PNG reading: one IHDR (not interlaced), PLTE and tRNS where the colour type uses them,
// consecutive IDAT chunks inflated with zlib, the five scanline filters, and IEND. Other
// ancillary chunks are checked and skipped. Every picture comes out as 8-bit RGBA.
#include "imaging/png_decoder.h"

#include "imaging/picture_limits.h"

#include "common/byte_order.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace imaging {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kIhdrLength = 13;
constexpr std::size_t kBytesPerPixel = 4; // of the decoded picture
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

enum class ColourType : std::uint8_t { grey = 0, rgb = 2, palette = 3, grey_alpha = 4, rgba = 6 };

enum class Filter : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

[[noreturn]] void fail(const std::string& reason) { throw DecodeError("PNG: " + reason); }

struct Chunk {
    std::string type;
    std::span<const std::uint8_t> data;
};

bool is_ancillary(const std::string& type) { return (static_cast<unsigned char>(type[0]) & 0x20) != 0; }

// Walks the chunks of a file that starts with a good signature; every chunk is
// bounds-checked and its CRC verified before it is handed out.
class ChunkReader {
  public:
    explicit ChunkReader(std::span<const std::uint8_t> file) : file_(file), position_(kSignature.size()) {}

    bool at_end() const { return position_ == file_.size(); }

    Chunk next() {
        constexpr std::size_t kHeader = 8;
        constexpr std::size_t kCrc = 4;
        if (file_.size() - position_ < kHeader)
            fail("truncated chunk header at offset " + std::to_string(position_));
        const std::uint8_t* header = file_.data() + position_;
        const std::uint32_t length = disc::get_be32(header);
        std::string type(reinterpret_cast<const char*>(header + 4), 4);
        for (char c : type) {
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            if (!letter)
                fail("invalid chunk type at offset " + std::to_string(position_));
        }
        if (length > kMaxChunkLength)
            fail("chunk " + type + " has an invalid length");
        if (file_.size() - position_ - kHeader < static_cast<std::size_t>(length) + kCrc)
            fail("chunk " + type + " is truncated");
        const std::uint8_t* data = header + kHeader;
        const std::uint32_t stored_crc = disc::get_be32(data + length);
        uLong crc = crc32(0L, Z_NULL, 0);
        crc = crc32(crc, header + 4, 4);
        crc = crc32_z(crc, data, length);
        if (static_cast<std::uint32_t>(crc) != stored_crc)
            fail("CRC mismatch in chunk " + type);
        position_ += kHeader + length + kCrc;
        return Chunk{std::move(type), std::span<const std::uint8_t>(data, length)};
    }

  private:
    std::span<const std::uint8_t> file_;
    std::size_t position_;
};

struct Header {
    int width = 0;
    int height = 0;
    ColourType colour_type = ColourType::rgba;
    unsigned bit_depth = 8;

    [[nodiscard]] unsigned channels() const {
        switch (colour_type) {
        case ColourType::grey:
        case ColourType::palette: return 1;
        case ColourType::grey_alpha: return 2;
        case ColourType::rgb: return 3;
        case ColourType::rgba: return 4;
        }
        return 4;
    }
    [[nodiscard]] std::size_t bits_per_pixel() const { return channels() * bit_depth; }
    // The byte distance the filters look back: one pixel, or one byte for pixels of less.
    [[nodiscard]] std::size_t filter_step() const { return std::max<std::size_t>(1, bits_per_pixel() / 8); }
    [[nodiscard]] std::size_t row_bytes() const {
        return (static_cast<std::size_t>(width) * bits_per_pixel() + 7) / 8;
    }
};

// The colours of a palette picture (RGBA), and the transparent colour of a grey or RGB one.
struct Colours {
    std::vector<std::array<std::uint8_t, 4>> palette;
    std::optional<std::array<std::uint16_t, 3>> transparent; // grey in [0], or red, green, blue
};

// Which colour types take which bit depths.
bool depth_allowed(ColourType type, unsigned depth) {
    switch (type) {
    case ColourType::grey: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case ColourType::palette: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case ColourType::rgb:
    case ColourType::grey_alpha:
    case ColourType::rgba: return depth == 8;
    }
    return false;
}

Header read_header(const Chunk& chunk) {
    if (chunk.type != "IHDR")
        fail("the first chunk is " + chunk.type + ", not IHDR");
    if (chunk.data.size() != kIhdrLength)
        fail("IHDR has length " + std::to_string(chunk.data.size()) + ", not 13");
    const std::uint8_t* d = chunk.data.data();
    const std::uint32_t width = disc::get_be32(d);
    const std::uint32_t height = disc::get_be32(d + 4);
    const std::uint8_t bit_depth = d[8];
    const std::uint8_t colour_type = d[9];
    const std::uint8_t compression = d[10];
    const std::uint8_t filter_method = d[11];
    const std::uint8_t interlace = d[12];
    if (width == 0 || height == 0)
        fail("the picture has no pixels");
    if (width > kMaxPictureSide || height > kMaxPictureSide)
        fail("the picture is larger than " + std::to_string(kMaxPictureSide) + " pixels on a side");
    if (colour_type != 0 && colour_type != 2 && colour_type != 3 && colour_type != 4 && colour_type != 6)
        fail("colour type " + std::to_string(colour_type) + " does not exist");
    const auto type = static_cast<ColourType>(colour_type);
    if (!depth_allowed(type, bit_depth))
        fail("bit depth " + std::to_string(bit_depth) + " with colour type " + std::to_string(colour_type) +
             " is not supported (8 bits a sample, or 1, 2 or 4 for grey and palette pictures)");
    if (compression != 0)
        fail("unknown compression method " + std::to_string(compression));
    if (filter_method != 0)
        fail("unknown filter method " + std::to_string(filter_method));
    if (interlace == 1)
        fail("interlaced pictures are not supported");
    if (interlace != 0)
        fail("unknown interlace method " + std::to_string(interlace));
    return Header{static_cast<int>(width), static_cast<int>(height), type, bit_depth};
}

std::vector<std::array<std::uint8_t, 4>> read_palette(const Chunk& chunk, const Header& header) {
    if (chunk.data.empty() || chunk.data.size() % 3 != 0 || chunk.data.size() / 3 > 256)
        fail("PLTE has length " + std::to_string(chunk.data.size()) + ", not 3 to 768 in steps of 3");
    const std::size_t entries = chunk.data.size() / 3;
    if (header.colour_type == ColourType::palette && entries > (std::size_t{1} << header.bit_depth))
        fail("PLTE holds " + std::to_string(entries) + " colours, more than " + std::to_string(header.bit_depth) +
             "-bit indices reach");
    std::vector<std::array<std::uint8_t, 4>> palette;
    for (std::size_t i = 0; i < entries; ++i)
        palette.push_back({chunk.data[3 * i], chunk.data[3 * i + 1], chunk.data[3 * i + 2], 0xFF});
    return palette;
}

// tRNS: alpha for the first palette entries, or the one transparent grey or RGB value.
void read_transparency(const Chunk& chunk, const Header& header, Colours& colours) {
    switch (header.colour_type) {
    case ColourType::palette:
        if (colours.palette.empty())
            fail("tRNS comes before PLTE");
        if (chunk.data.size() > colours.palette.size())
            fail("tRNS holds more entries than the palette");
        for (std::size_t i = 0; i < chunk.data.size(); ++i)
            colours.palette[i][3] = chunk.data[i];
        return;
    case ColourType::grey:
        if (chunk.data.size() != 2)
            fail("tRNS of a grey picture has length " + std::to_string(chunk.data.size()) + ", not 2");
        colours.transparent = std::array<std::uint16_t, 3>{disc::get_be16(chunk.data.data()), 0, 0};
        return;
    case ColourType::rgb:
        if (chunk.data.size() != 6)
            fail("tRNS of an RGB picture has length " + std::to_string(chunk.data.size()) + ", not 6");
        colours.transparent = std::array<std::uint16_t, 3>{disc::get_be16(chunk.data.data()),
                                                           disc::get_be16(chunk.data.data() + 2),
                                                           disc::get_be16(chunk.data.data() + 4)};
        return;
    case ColourType::grey_alpha:
    case ColourType::rgba: fail("tRNS in a picture that has an alpha channel");
    }
}

// Inflates the zlib stream into exactly `expected` bytes; a stream that ends early,
// runs long or is followed by more data is an error.
std::vector<std::uint8_t> inflate_exactly(const std::vector<std::uint8_t>& compressed, std::size_t expected) {
    constexpr std::size_t kMaxStep = std::numeric_limits<uInt>::max();
    if (compressed.size() > kMaxStep || expected > kMaxStep)
        fail("the image data is too large");
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        fail("the decompressor could not start");
    struct StreamEnd {
        z_stream& s;
        ~StreamEnd() { inflateEnd(&s); }
    } stream_end{stream};

    std::vector<std::uint8_t> output(expected);
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    const int status = inflate(&stream, Z_FINISH);
    if (status == Z_DATA_ERROR || status == Z_NEED_DICT)
        fail(std::string("the image data is corrupt (") + (stream.msg ? stream.msg : "bad zlib data") + ")");
    if (status == Z_MEM_ERROR)
        fail("out of memory while decompressing the image data");
    if (status != Z_STREAM_END) {
        if (stream.avail_in == 0)
            fail("the compressed image data is cut short");
        fail("the image data holds more bytes than the picture needs");
    }
    if (stream.avail_out != 0)
        fail("the image data ends before the picture is complete");
    if (stream.avail_in != 0)
        fail("extra bytes follow the compressed image data");
    return output;
}

std::uint8_t paeth_predictor(int left, int above, int upper_left) {
    const int estimate = left + above - upper_left;
    const int to_left = std::abs(estimate - left);
    const int to_above = std::abs(estimate - above);
    const int to_upper_left = std::abs(estimate - upper_left);
    if (to_left <= to_above && to_left <= to_upper_left)
        return static_cast<std::uint8_t>(left);
    if (to_above <= to_upper_left)
        return static_cast<std::uint8_t>(above);
    return static_cast<std::uint8_t>(upper_left);
}

// Reverses the per-scanline filters: the rows' bytes as the picture's colour type stores them.
std::vector<std::uint8_t> unfilter(const std::vector<std::uint8_t>& scanlines, const Header& header) {
    const std::size_t row_bytes = header.row_bytes();
    const std::size_t step = header.filter_step();
    std::vector<std::uint8_t> rows(row_bytes * static_cast<std::size_t>(header.height), 0);
    for (std::size_t y = 0; y < static_cast<std::size_t>(header.height); ++y) {
        const std::uint8_t* line = scanlines.data() + y * (row_bytes + 1);
        const std::uint8_t filter = line[0];
        if (filter > static_cast<std::uint8_t>(Filter::paeth))
            fail("unknown filter type " + std::to_string(filter) + " on row " + std::to_string(y));
        const std::uint8_t* source = line + 1;
        std::uint8_t* row = rows.data() + y * row_bytes;
        const std::uint8_t* previous = y > 0 ? row - row_bytes : nullptr;
        for (std::size_t i = 0; i < row_bytes; ++i) {
            const int left = i >= step ? row[i - step] : 0;
            const int above = previous ? previous[i] : 0;
            const int upper_left = previous && i >= step ? previous[i - step] : 0;
            int predicted = 0;
            switch (static_cast<Filter>(filter)) {
            case Filter::none: predicted = 0; break;
            case Filter::sub: predicted = left; break;
            case Filter::up: predicted = above; break;
            case Filter::average: predicted = (left + above) / 2; break;
            case Filter::paeth: predicted = paeth_predictor(left, above, upper_left); break;
            }
            row[i] = static_cast<std::uint8_t>(source[i] + predicted);
        }
    }
    return rows;
}

// Sample x of a row of samples of `depth` bits (the first in the high bits of a byte).
unsigned sample_at(const std::uint8_t* row, std::size_t x, unsigned depth) {
    if (depth == 8)
        return row[x];
    const std::size_t bit = x * depth;
    const unsigned shift = 8 - depth - static_cast<unsigned>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << depth) - 1);
}

// The unfiltered rows as 8-bit RGBA.
void expand(const std::vector<std::uint8_t>& rows, const Header& header, const Colours& colours, Image& image) {
    const std::size_t width = static_cast<std::size_t>(header.width);
    const std::size_t row_bytes = header.row_bytes();
    image.rgba.assign(width * static_cast<std::size_t>(header.height) * kBytesPerPixel, 0);
    const unsigned grey_scale = 255 / ((1u << header.bit_depth) - 1); // 1-bit grey 1 is 255
    for (std::size_t y = 0; y < static_cast<std::size_t>(header.height); ++y) {
        const std::uint8_t* row = rows.data() + y * row_bytes;
        std::uint8_t* out = image.rgba.data() + y * width * kBytesPerPixel;
        for (std::size_t x = 0; x < width; ++x, out += kBytesPerPixel) {
            switch (header.colour_type) {
            case ColourType::rgba: std::copy_n(row + 4 * x, 4, out); break;
            case ColourType::rgb: {
                std::copy_n(row + 3 * x, 3, out);
                const bool clear = colours.transparent && (*colours.transparent)[0] == out[0] &&
                                   (*colours.transparent)[1] == out[1] && (*colours.transparent)[2] == out[2];
                out[3] = clear ? 0 : 0xFF;
                break;
            }
            case ColourType::grey_alpha:
                std::fill_n(out, 3, row[2 * x]);
                out[3] = row[2 * x + 1];
                break;
            case ColourType::grey: {
                const unsigned value = sample_at(row, x, header.bit_depth);
                std::fill_n(out, 3, static_cast<std::uint8_t>(value * grey_scale));
                out[3] = colours.transparent && (*colours.transparent)[0] == value ? 0 : 0xFF;
                break;
            }
            case ColourType::palette: {
                const unsigned index = sample_at(row, x, header.bit_depth);
                if (index >= colours.palette.size())
                    fail("pixel index " + std::to_string(index) + " is beyond the palette of " +
                         std::to_string(colours.palette.size()) + " colours");
                std::copy_n(colours.palette[index].begin(), 4, out);
                break;
            }
            }
        }
    }
}

} // namespace

Image decode_png(std::span<const std::uint8_t> file) {
    if (file.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), file.begin()))
        fail("not a PNG file (bad signature)");

    ChunkReader reader(file);
    if (reader.at_end())
        fail("the file has no IHDR chunk");
    Image image;
    const Header header = read_header(reader.next());
    image.width = header.width;
    image.height = header.height;
    Colours colours;

    std::vector<std::uint8_t> compressed;
    bool seen_data = false;
    bool data_closed = false;
    for (;;) {
        if (reader.at_end())
            fail("the file ends without an IEND chunk");
        const Chunk chunk = reader.next();
        if (chunk.type == "IEND") {
            if (!chunk.data.empty())
                fail("IEND is not empty");
            if (!reader.at_end())
                fail("data follows the IEND chunk");
            break;
        }
        if (chunk.type == "IDAT") {
            if (data_closed)
                fail("IDAT chunks are not consecutive");
            seen_data = true;
            compressed.insert(compressed.end(), chunk.data.begin(), chunk.data.end());
            continue;
        }
        if (seen_data)
            data_closed = true;
        if (chunk.type == "IHDR")
            fail("more than one IHDR chunk");
        if (chunk.type == "PLTE") {
            if (seen_data)
                fail("PLTE follows the image data");
            if (!colours.palette.empty())
                fail("more than one PLTE chunk");
            if (header.colour_type == ColourType::grey || header.colour_type == ColourType::grey_alpha)
                fail("PLTE in a grey picture");
            colours.palette = read_palette(chunk, header); // RGB pictures may suggest one; it is not used
            continue;
        }
        if (chunk.type == "tRNS") {
            if (seen_data)
                fail("tRNS follows the image data");
            read_transparency(chunk, header, colours);
            continue;
        }
        if (!is_ancillary(chunk.type))
            fail("unsupported critical chunk " + chunk.type);
    }
    if (!seen_data)
        fail("the file has no IDAT chunk");
    if (header.colour_type == ColourType::palette && colours.palette.empty())
        fail("the palette picture has no PLTE chunk");

    const std::size_t expected = (header.row_bytes() + 1) * static_cast<std::size_t>(header.height);
    const std::vector<std::uint8_t> scanlines = inflate_exactly(compressed, expected);
    expand(unfilter(scanlines, header), header, colours, image);
    return image;
}

} // namespace imaging
