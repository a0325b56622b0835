// PNG reading, kept to the subset the program ships: one IHDR (8-bit RGBA, not
// interlaced), consecutive IDAT chunks inflated with zlib, the five scanline
// filters, and IEND. Ancillary chunks are checked and skipped.
#include "imaging/png_decoder.h"

#include "imaging/picture_limits.h"

#include "common/byte_order.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

namespace imaging {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kIhdrLength = 13;
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kColourTypeRgba = 6;
constexpr std::size_t kBytesPerPixel = 4;
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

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
};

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
    if (colour_type != kColourTypeRgba)
        fail("colour type " + std::to_string(colour_type) + " is not supported (only 6, RGBA)");
    if (bit_depth != kBitDepth)
        fail("bit depth " + std::to_string(bit_depth) + " is not supported (only 8)");
    if (compression != 0)
        fail("unknown compression method " + std::to_string(compression));
    if (filter_method != 0)
        fail("unknown filter method " + std::to_string(filter_method));
    if (interlace == 1)
        fail("interlaced pictures are not supported");
    if (interlace != 0)
        fail("unknown interlace method " + std::to_string(interlace));
    return Header{static_cast<int>(width), static_cast<int>(height)};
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

// Reverses the per-scanline filters, writing the pixels into the image row by row.
void unfilter(const std::vector<std::uint8_t>& scanlines, Image& image) {
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * kBytesPerPixel;
    image.rgba.assign(row_bytes * static_cast<std::size_t>(image.height), 0);
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
        const std::uint8_t* line = scanlines.data() + y * (row_bytes + 1);
        const std::uint8_t filter = line[0];
        if (filter > static_cast<std::uint8_t>(Filter::paeth))
            fail("unknown filter type " + std::to_string(filter) + " on row " + std::to_string(y));
        const std::uint8_t* source = line + 1;
        std::uint8_t* row = image.rgba.data() + y * row_bytes;
        const std::uint8_t* previous = y > 0 ? row - row_bytes : nullptr;
        for (std::size_t i = 0; i < row_bytes; ++i) {
            const int left = i >= kBytesPerPixel ? row[i - kBytesPerPixel] : 0;
            const int above = previous ? previous[i] : 0;
            const int upper_left = previous && i >= kBytesPerPixel ? previous[i - kBytesPerPixel] : 0;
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
        if (chunk.type == "PLTE" && !seen_data)
            continue; // a suggested palette is allowed for RGBA and not needed
        if (!is_ancillary(chunk.type))
            fail("unsupported critical chunk " + chunk.type);
    }
    if (!seen_data)
        fail("the file has no IDAT chunk");

    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * kBytesPerPixel;
    const std::size_t expected = (row_bytes + 1) * static_cast<std::size_t>(image.height);
    const std::vector<std::uint8_t> scanlines = inflate_exactly(compressed, expected);
    unfilter(scanlines, image);
    return image;
}

} // namespace imaging
