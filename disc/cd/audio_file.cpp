/*
 * Checks a music file and measures what it will become as a CD track. inspect_audio_file reads up
 * to 16 leading bytes and picks a route. RIFF/WAVE files are walked chunk by chunk here, and
 * 16-bit stereo PCM at the CD rate is used in place by offset and length. Other PCM or float WAVs,
 * and AIFF, FLAC and Ogg files, go to libsndfile through inspect_decoded. Files named .raw or .pcm
 * are taken whole. MP3, MP4 and WMA are refused with an ffmpeg command to convert them. The
 * AudioFile result holds the byte count of CD audio, which sectors() and length_text() turn into
 * sectors and seconds.
 */
#include "cd/audio_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

#include "cd/audio_conversion.h"
#include "common/byte_order.h"
#include "common/error.h"

namespace cd {

namespace {

constexpr std::size_t kRiffHeaderSize = 12; // "RIFF", size, "WAVE"
constexpr std::size_t kChunkHeaderSize = 8; // id, size
// Bytes of CD audio per second of sound, the divisor in length_text().
constexpr std::uint32_t kBytesPerSecond = kCdAudioRate * kCdAudioChannels * (kCdAudioBits / 8);

// `fmt ` chunk fields.
constexpr std::size_t kFormatTagOffset = 0;
constexpr std::size_t kChannelsOffset = 2;
constexpr std::size_t kRateOffset = 4;
constexpr std::size_t kBitsOffset = 14;
// The fields up to and including bits: 14 + 2 bytes.
constexpr std::size_t kShortestFormatChunk = 16;
// The extensible format: its real format code opens the subformat GUID, whose other bytes are fixed.
constexpr std::size_t kSubformatOffset = 24;
// No more than this is read from a fmt chunk.
constexpr std::size_t kExtensibleFormatChunk = kSubformatOffset + 16;
constexpr std::array<std::uint8_t, 14> kSubformatGuidTail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
// A data chunk size that streaming writers leave: the samples reach to the end of the file.
constexpr std::uint32_t kStreamedDataSize = 0xFFFFFFFF;
constexpr std::size_t kHeadSize = 16; // what tells the formats apart
// The rates music is converted from; anything else is a damaged header.
constexpr std::uint32_t kLowestRate = 1000;
constexpr std::uint32_t kHighestRate = 768000;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// The tag may be replaced by an extensible file's PCM or float subformat code.
struct WaveFormat {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
};

// Each id character is compared as an unsigned byte, so ids with bytes of 0x80 or more match. A
// span shorter than the id never matches.
bool has_id(std::span<const std::uint8_t> bytes, std::string_view id) {
    return bytes.size() >= id.size() &&
           std::equal(id.begin(), id.end(), bytes.begin(), [](char expected, std::uint8_t actual) {
               return static_cast<std::uint8_t>(expected) == actual;
           });
}

// Only a dot after the last separator marks an extension, so "dir.v2/track" has none, and the
// match ignores case, so "Track.PCM" counts.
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

// "of mu-law samples": what a WAV file of a format we do not take holds.
std::string wave_format_words(std::uint16_t tag) {
    // Tags not listed are named by their decimal number.
    switch (tag) {
    case 2:
        return "of ADPCM samples";
    case 6:
        return "of A-law samples";
    case 7:
        return "of mu-law samples";
    case 0x11:
        return "of IMA ADPCM samples";
    case 0x55:
        return "in MP3 form";
    case kFormatExtensible:
        return "in the extensible format with a compressed subformat";
    default:
        return "in format " + std::to_string(tag);
    }
}

// The caller has already cut `size` to the bytes left in the file. An extensible tag is replaced
// only when all 40 bytes were read and the fixed subformat bytes match. Subformats other than PCM
// and float keep 0xFFFE, which inspect_wave then refuses.
WaveFormat read_format(disc::InputFile& file, std::uint64_t at, std::uint32_t size) {
    std::vector<std::uint8_t> chunk(std::min<std::uint32_t>(size, kExtensibleFormatChunk));
    if (size < kShortestFormatChunk)
        throw disc::file_error(file.path(), "has a damaged fmt chunk (" + std::to_string(size) +
                                                " bytes, at least 16 expected)");
    file.read_at(at, chunk);
    WaveFormat format{disc::get_le16(chunk.data() + kFormatTagOffset),
                      disc::get_le16(chunk.data() + kChannelsOffset),
                      disc::get_le32(chunk.data() + kRateOffset), disc::get_le16(chunk.data() + kBitsOffset)};
    if (format.tag == kFormatExtensible && chunk.size() >= kExtensibleFormatChunk &&
        std::equal(kSubformatGuidTail.begin(), kSubformatGuidTail.end(),
                   chunk.begin() + kSubformatOffset + 2)) {
        const std::uint16_t subformat = disc::get_le16(chunk.data() + kSubformatOffset);
        if (subformat == kFormatPcm || subformat == kFormatFloat)
            format.tag = subformat;
    }
    return format;
}

// Such a file's data bytes already are CD audio, so they are used without decoding.
bool is_cd_audio(const WaveFormat& format) {
    return format.tag == kFormatPcm && format.rate == kCdAudioRate && format.channels == kCdAudioChannels &&
           format.bits == kCdAudioBits;
}

std::string base_name(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "ffmpeg -i music.mp3 music.wav": a command that makes a WAV file of anything.
std::string conversion_command(const std::string& path) {
    const std::string name = base_name(path);
    const std::size_t dot = name.find_last_of('.');
    // A name that begins with its only dot, such as ".wav", keeps the whole name as its stem.
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A .wav input gets "-pcm.wav", so the command never names its own input as output: "Song.WAV"
    // gives "ffmpeg -i Song.WAV Song-pcm.wav".
    const std::string target = stem + (extension == "wav" ? "-pcm.wav" : ".wav");
    const auto quoted = [](const std::string& text) {
        return text.find_first_of(" '\"&;()$") == std::string::npos ? text : "\"" + text + "\"";
    };
    return "ffmpeg -i " + quoted(name) + " " + quoted(target);
}

disc::Error not_taken(const std::string& path, const std::string& what) {
    return disc::file_error(path, "is " + what +
                                      ", which is not taken (WAV in PCM or float, AIFF, FLAC and Ogg "
                                      "Vorbis are); convert it first, e.g. " +
                                      conversion_command(path));
}

// A zero count means a damaged header; more than two channels is refused.
void check_channels(const std::string& path, unsigned channels) {
    if (channels == 0)
        throw disc::file_error(path, "says it has no channels: its header is damaged");
    if (channels > kCdAudioChannels)
        throw disc::file_error(path,
                               "has " + std::to_string(channels) +
                                   " channels; CD audio is stereo (mono is taken too, on both channels)");
}

// Where a WAV file's samples lie.
struct WaveLayout {
    WaveFormat format;
    std::uint64_t data_offset = 0;
    std::uint64_t data_bytes = 0;
    // Kept so the note can say which value was found and so the decoder can be given a patch.
    std::optional<std::uint32_t> streamed_size; // the data chunk's size said "to the end" (0 or 0xFFFFFFFF)
};

// The first `data` chunk after the `fmt ` chunk.
WaveLayout read_wave(disc::InputFile& file, std::uint64_t file_size) {
    std::optional<WaveFormat> format;
    // The walk starts past the RIFF header and stops when fewer than 8 bytes remain for a chunk
    // header.
    std::uint64_t at = kRiffHeaderSize;
    std::array<std::uint8_t, kChunkHeaderSize> header{};
    while (at + kChunkHeaderSize <= file_size) {
        file.read_at(at, header);
        const std::uint32_t size = disc::get_le32(header.data() + 4);
        const std::uint64_t body = at + kChunkHeaderSize;
        // Only the first fmt chunk counts; any later one is skipped like an unknown chunk.
        if (has_id(header, "fmt ") && !format) {
            format = read_format(file, body,
                                 static_cast<std::uint32_t>(std::min<std::uint64_t>(size, file_size - body)));
        } else if (has_id(header, "data")) {
            if (!format)
                throw disc::file_error(file.path(),
                                       "is not a WAV file of audio: its data chunk comes before any "
                                       "fmt chunk");
            const std::uint64_t rest = file_size - body;
            // A size of 0 with bytes after it, or 0xFFFFFFFF, means the samples reach the end of
            // the file. A size of 0 at the very end goes on below as an empty data chunk.
            if ((size == 0 && rest > 0) || size == kStreamedDataSize)
                return WaveLayout{*format, body, rest, size};
            if (size > rest)
                throw disc::file_error(file.path(), "its data chunk says " + std::to_string(size) +
                                                        " bytes but the file ends after " +
                                                        std::to_string(rest) + ": it is cut short");
            return WaveLayout{*format, body, size, std::nullopt};
        }
        // Example: a 7-byte chunk at 12 puts the next header at 12 + 8 + 7 + 1 = 28.
        at = body + size + (size & 1); // chunks are padded to an even size
    }
    throw disc::file_error(file.path(), format
                                            ? "holds no data chunk (no audio)"
                                            : "is not a WAV file of audio: it has no fmt and no data chunk");
}

std::string streamed_note(std::uint32_t size) {
    return std::string("its data chunk's size is ") + (size == 0 ? "0" : "0xFFFFFFFF") +
           " (as a program writing it as a stream leaves it); its samples are read to the end of the file";
}

// "FLAC, 48000 Hz, 24-bit, stereo: converted"
std::string conversion_note(const DecodedFormat& format) {
    const std::string form = sample_form(format);
    // After check_channels the count is 1 or 2, so anything but 1 is stereo.
    return format_name(format) + ", " + std::to_string(format.rate) + " Hz, " +
           (form.empty() ? "" : form + ", ") + (format.channels == 1 ? "mono" : "stereo") + ": converted";
}

// A file libsndfile decodes: its form is checked and its converted length counted.
AudioFile inspect_decoded(disc::InputFile& file, std::uint64_t size, HeaderPatch patch) {
    // The checks run in order: accepted form, channels, then rate. Only then is the length
    // counted, decoding the file only when it states none.
    AudioDecoder decoder(file, size, patch);
    const DecodedFormat& format = decoder.format();
    if (!is_accepted_form(format)) {
        const std::string form = sample_form(format);
        throw not_taken(file.path(),
                        format_name(format) + " audio" + (form.empty() ? "" : " of " + form + " samples"));
    }
    check_channels(file.path(), format.channels);
    if (format.rate < kLowestRate || format.rate > kHighestRate)
        throw disc::file_error(file.path(), "says its rate is " + std::to_string(format.rate) + " Hz, not " +
                                                std::to_string(kLowestRate) + " to " +
                                                std::to_string(kHighestRate) + ": its header is damaged");
    std::uint64_t frames = format.frames;
    if (!format.frames_known) { // counted by decoding the whole file once
        std::vector<double> samples(std::size_t{4096} * format.channels);
        frames = 0;
        while (const std::size_t read = decoder.read(samples))
            frames += read;
    }
    AudioFile audio;
    audio.path = file.path();
    audio.converted = true;
    audio.source_frames = frames;
    audio.patch = patch;
    // For example, 96,000 frames at 48,000 Hz become 88,200 CD frames, or 352,800 bytes.
    audio.data_bytes = converted_frames(frames, format.rate) * kCdAudioChannels * (kCdAudioBits / 8);
    audio.notes.push_back(conversion_note(format));
    return audio;
}

// A WAV already in CD form keeps its offset and length and is not decoded. Any other PCM or float
// WAV is decoded, and the streamed-size note comes before the conversion note.
AudioFile inspect_wave(disc::InputFile& file, std::uint64_t size) {
    const WaveLayout layout = read_wave(file, size);
    const WaveFormat& format = layout.format;
    std::vector<std::string> notes;
    if (layout.streamed_size)
        notes.push_back(streamed_note(*layout.streamed_size));
    if (is_cd_audio(format)) {
        AudioFile audio;
        audio.path = file.path();
        audio.data_offset = layout.data_offset;
        audio.data_bytes = layout.data_bytes;
        audio.notes = notes;
        return audio;
    }
    if (format.tag != kFormatPcm && format.tag != kFormatFloat)
        throw not_taken(file.path(), "WAV audio " + wave_format_words(format.tag));
    check_channels(file.path(), format.channels);
    HeaderPatch patch;
    // The patch covers the data chunk's size field, the 4 bytes just before the samples. Its value
    // is clipped to 0xFFFFFFFE so libsndfile never reads it as streamed again.
    if (layout.streamed_size)
        patch = HeaderPatch{
            layout.data_offset - 4,
            static_cast<std::uint32_t>(std::min<std::uint64_t>(layout.data_bytes, kStreamedDataSize - 1)),
            true};
    AudioFile audio = inspect_decoded(file, size, patch);
    notes.insert(notes.end(), audio.notes.begin(), audio.notes.end());
    audio.notes = notes;
    return audio;
}

// Formats named by their first bytes that libsndfile does not read.
std::optional<std::string> foreign_format(std::span<const std::uint8_t> head) {
    // An ID3 tag, or an MPEG frame sync: a first byte of 0xFF and the top 3 bits of the second
    // set.
    if (has_id(head, "ID3") || (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0))
        return "MP3 audio";
    // MP4 files carry "ftyp" at byte 4.
    if (head.size() >= 8 && has_id(head.subspan(4), "ftyp"))
        return "MP4 audio (AAC or ALAC)";
    if (has_id(head, "\x30\x26\xB2\x75"))
        return "WMA audio";
    return std::nullopt;
}

} // namespace

// Rounds up to whole raw sectors, never below kShortestTrackSectors, so a 1-byte track still takes
// the shortest track's length.
std::uint64_t AudioFile::sectors() const {
    const std::uint64_t whole = (data_bytes + kRawSectorSize - 1) / kRawSectorSize;
    return std::max<std::uint64_t>(whole, kShortestTrackSectors);
}

bool AudioFile::is_padded_to_shortest() const {
    return data_bytes < std::uint64_t{kShortestTrackSectors} * kRawSectorSize;
}

// Tenths are cut off, not rounded: 352,800 bytes give 20 tenths, "2.0 seconds", and only exactly
// 10 tenths read as "1.0 second".
std::string AudioFile::length_text() const {
    const std::uint64_t tenths = data_bytes * 10 / kBytesPerSecond;
    const std::string seconds = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    return seconds + (tenths == 10 ? " second" : " seconds");
}

AudioFile inspect_audio_file(const std::string& path) {
    disc::InputFile file(path);
    const disc::FileStamp stamp = file.stamp();
    const std::uint64_t size = file.size();
    std::array<std::uint8_t, kHeadSize> head_bytes{};
    const std::span<std::uint8_t> head(head_bytes.data(),
                                       static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadSize)));
    file.read_at(0, head);
    AudioFile audio;
    if (head.size() >= kRiffHeaderSize && has_id(head, "RIFF") && has_id(head.subspan(8), "WAVE"))
        audio = inspect_wave(file, size);
    else if (named_as_raw(path)) {
        audio.path = path;
        audio.data_bytes = size;
    } else if (const std::optional<std::string> foreign = foreign_format(head); foreign)
        throw not_taken(path, *foreign);
    else if (has_id(head, "FORM") || has_id(head, "fLaC") || has_id(head, "OggS"))
        audio = inspect_decoded(file, size, {});
    else {
        // Whatever else libsndfile knows is named; anything else is not audio.
        std::optional<DecodedFormat> other;
        try {
            // libsndfile is tried only to name the format in the error. A disc::Error leaves
            // `other` empty and gives the general refusal, while other exceptions propagate.
            other = AudioDecoder(file, size).format();
        } catch (const disc::Error&) {
        }
        if (other)
            throw not_taken(path, format_name(*other) + " audio");
        throw disc::file_error(
            path, "is not an audio file of a form that is taken (WAV, AIFF, FLAC, Ogg Vorbis, or "
                  "raw CD audio in a file named .raw or .pcm)");
    }
    // Every route that returns passes here, so each result carries the stamp taken at opening.
    audio.stamp = stamp;
    return audio;
}

} // namespace cd
