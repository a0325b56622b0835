#include "cd/audio_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

#include "common/byte_order.h"
#include "common/error.h"

namespace cd {

namespace {

constexpr std::size_t kRiffHeaderSize = 12; // "RIFF", size, "WAVE"
constexpr std::size_t kChunkHeaderSize = 8; // id, size
constexpr std::uint32_t kBytesPerSecond = kCdAudioRate * kCdAudioChannels * (kCdAudioBits / 8);

// `fmt ` chunk fields.
constexpr std::size_t kFormatTagOffset = 0;
constexpr std::size_t kChannelsOffset = 2;
constexpr std::size_t kRateOffset = 4;
constexpr std::size_t kBitsOffset = 14;
constexpr std::size_t kShortestFormatChunk = 16;
// The extensible format: its real format code opens the subformat GUID, whose other bytes are fixed.
constexpr std::size_t kSubformatOffset = 24;
constexpr std::size_t kExtensibleFormatChunk = kSubformatOffset + 16;
constexpr std::array<std::uint8_t, 14> kSubformatGuidTail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

struct WaveFormat {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
};

bool has_id(std::span<const std::uint8_t> bytes, std::string_view id) {
    return bytes.size() >= id.size() &&
           std::equal(id.begin(), id.end(), bytes.begin(),
                      [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; });
}

bool named_as_raw(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "raw" || extension == "pcm";
}

std::string format_name(std::uint16_t tag) {
    switch (tag) {
    case 2:
        return " (ADPCM)";
    case 3:
        return " (float)";
    case 6:
        return " (A-law)";
    case 7:
        return " (mu-law)";
    case 0x11:
        return " (IMA ADPCM)";
    case 0x55:
        return " (MP3)";
    case kFormatExtensible:
        return " (extensible, not PCM)";
    default:
        return "";
    }
}

WaveFormat read_format(disc::InputFile& file, std::uint64_t at, std::uint32_t size) {
    std::vector<std::uint8_t> chunk(std::min<std::uint32_t>(size, kExtensibleFormatChunk));
    if (size < kShortestFormatChunk)
        throw disc::file_error(file.path(), "has a damaged fmt chunk (" + std::to_string(size) +
                                                " bytes, at least 16 expected)");
    file.read_at(at, chunk);
    WaveFormat format{disc::get_le16(chunk.data() + kFormatTagOffset), disc::get_le16(chunk.data() + kChannelsOffset),
                      disc::get_le32(chunk.data() + kRateOffset), disc::get_le16(chunk.data() + kBitsOffset)};
    if (format.tag == kFormatExtensible && chunk.size() >= kExtensibleFormatChunk &&
        std::equal(kSubformatGuidTail.begin(), kSubformatGuidTail.end(), chunk.begin() + kSubformatOffset + 2) &&
        disc::get_le16(chunk.data() + kSubformatOffset) == kFormatPcm)
        format.tag = kFormatPcm;
    return format;
}

// Every way the format differs from CD audio, in one line.
void check_cd_audio(const std::string& path, const WaveFormat& format) {
    if (format.tag != kFormatPcm)
        throw disc::file_error(path, "format " + std::to_string(format.tag) + format_name(format.tag) +
                                         "; CD audio is PCM (format 1)");
    std::string found;
    std::string wanted;
    const auto differs = [&](const std::string& is, const std::string& should) {
        found += (found.empty() ? "" : ", ") + is;
        wanted += (wanted.empty() ? "" : ", ") + should;
    };
    if (format.rate != kCdAudioRate)
        differs(std::to_string(format.rate) + " Hz", std::to_string(kCdAudioRate) + " Hz");
    if (format.channels != kCdAudioChannels)
        differs(format.channels == 1 ? "mono" : std::to_string(format.channels) + " channels", "stereo");
    if (format.bits != kCdAudioBits)
        differs(std::to_string(format.bits) + " bits", std::to_string(kCdAudioBits) + " bits");
    if (!found.empty())
        throw disc::file_error(path, found + "; CD audio is " + wanted);
}

// The first `data` chunk after a `fmt ` chunk that describes CD audio.
AudioFile read_wave(disc::InputFile& file, std::uint64_t file_size) {
    std::optional<WaveFormat> format;
    std::uint64_t at = kRiffHeaderSize;
    std::array<std::uint8_t, kChunkHeaderSize> header{};
    while (at + kChunkHeaderSize <= file_size) {
        file.read_at(at, header);
        const std::uint32_t size = disc::get_le32(header.data() + 4);
        const std::uint64_t body = at + kChunkHeaderSize;
        if (has_id(header, "fmt ") && !format) {
            format = read_format(file, body, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, file_size - body)));
            check_cd_audio(file.path(), *format);
        } else if (has_id(header, "data")) {
            if (!format)
                throw disc::file_error(file.path(), "is not a WAV file of CD audio: its data chunk comes before any "
                                                    "fmt chunk");
            if (size > file_size - body)
                throw disc::file_error(file.path(), "its data chunk says " + std::to_string(size) +
                                                        " bytes but the file ends after " +
                                                        std::to_string(file_size - body) + ": it is cut short");
            return AudioFile{file.path(), body, size, {}};
        }
        at = body + size + (size & 1); // chunks are padded to an even size
    }
    throw disc::file_error(file.path(), format ? "holds no data chunk (no audio)"
                                               : "is not a WAV file of CD audio: it has no fmt and no data chunk");
}

} // namespace

std::uint64_t AudioFile::sectors() const {
    const std::uint64_t whole = (data_bytes + kRawSectorSize - 1) / kRawSectorSize;
    return std::max<std::uint64_t>(whole, kShortestTrackSectors);
}

bool AudioFile::is_padded_to_shortest() const {
    return data_bytes < std::uint64_t{kShortestTrackSectors} * kRawSectorSize;
}

std::string AudioFile::length_text() const {
    const std::uint64_t tenths = data_bytes * 10 / kBytesPerSecond;
    const std::string seconds = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    return seconds + (tenths == 10 ? " second" : " seconds");
}

AudioFile inspect_audio_file(const std::string& path) {
    disc::InputFile file(path);
    const disc::FileStamp stamp = file.stamp();
    const std::uint64_t size = file.size();
    std::array<std::uint8_t, kRiffHeaderSize> head{};
    const bool long_enough = size >= head.size();
    if (long_enough)
        file.read_at(0, head);
    AudioFile audio;
    if (long_enough && has_id(head, "RIFF") && has_id(std::span(head).subspan(8), "WAVE"))
        audio = read_wave(file, size);
    else if (named_as_raw(path))
        audio = AudioFile{path, 0, size, {}};
    else
        throw disc::file_error(path, "is not a WAV file (it does not start with a RIFF/WAVE header); CD audio is "
                                     "a WAV file or raw samples in a file named .raw or .pcm");
    audio.stamp = stamp;
    return audio;
}

} // namespace cd
