/*
 * Serves libsndfile's virtual I/O from disc::InputFile and reads music through it. Source holds
 * the file, its inspected size, a read cursor, an optional four-byte HeaderPatch and any caught
 * exception, and the callbacks below answer libsndfile's length, seek, read and tell requests from
 * it. The constructor opens the file with sf_open_virtual and copies what libsndfile found into
 * DecodedFormat, and read() then pulls interleaved double frames. After each libsndfile call, an
 * error the file layer threw is rethrown. The free functions map libsndfile's format codes to
 * names and to the set of forms the tools take.
 */
#include "cd/audio_decoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>

#include "common/error.h"

namespace cd {

// Reads go through disc::InputFile; an error it throws cannot pass through libsndfile's C code,
// so it is kept here and thrown again once libsndfile returns.
struct AudioDecoder::Source {
    disc::InputFile& file;
    // Reads never reach past this inspected size, even if the file has grown since.
    std::uint64_t size = 0;
    // Moved by seek and read alike.
    std::uint64_t position = 0;
    HeaderPatch patch;
    // Set by source_read; once set, further reads give nothing.
    std::exception_ptr error;
};

namespace {

using Source = AudioDecoder::Source;

// `user` is the Source pointer that the constructor gave sf_open_virtual.
Source& source_of(void* user) {
    return *static_cast<Source*>(user);
}

sf_count_t source_length(void* user) {
    return static_cast<sf_count_t>(source_of(user).size);
}

// SEEK_SET, and any other whence, counts from 0. For example, position 100 with SEEK_CUR and −20
// gives 80. A negative target is refused with −1, while a target past the end is allowed and later
// reads there return 0.
sf_count_t source_seek(sf_count_t offset, int whence, void* user) {
    Source& source = source_of(user);
    const auto base = whence == SEEK_CUR   ? static_cast<sf_count_t>(source.position)
                      : whence == SEEK_END ? static_cast<sf_count_t>(source.size)
                                           : sf_count_t{0};
    const sf_count_t target = base + offset;
    if (target < 0)
        return -1;
    source.position = static_cast<std::uint64_t>(target);
    return target;
}

sf_count_t source_read(void* buffer, sf_count_t count, void* user) {
    Source& source = source_of(user);
    // Returning 0 looks like end of data to libsndfile, so after a failure it stops reading and
    // the stored exception surfaces on return.
    if (source.error || count <= 0 || source.position >= source.size)
        return 0;
    const std::uint64_t length =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), source.size - source.position);
    const std::span<std::uint8_t> bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(length));
    try {
        source.file.read_at(source.position, bytes);
    } catch (...) {
        source.error = std::current_exception();
        return 0;
    }
    // Overlays the patch value little-endian, byte i at offset + i, only where those bytes fall
    // inside this read. For example, with the patch at 40, a read from 42 of 10 bytes sets bytes
    // 42 and 43 to value >> 16 and value >> 24.
    if (source.patch.active) {
        for (std::uint64_t i = 0; i < 4; ++i) {
            const std::uint64_t at = source.patch.offset + i;
            if (at >= source.position && at < source.position + length)
                bytes[static_cast<std::size_t>(at - source.position)] =
                    static_cast<std::uint8_t>(source.patch.value >> (8 * i));
        }
    }
    source.position += length;
    return static_cast<sf_count_t>(length);
}

// The decoder is opened for reading only; every write is refused with 0 bytes.
sf_count_t source_write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t source_tell(void* user) {
    return static_cast<sf_count_t>(source_of(user).position);
}

SNDFILE* handle(void* sound) {
    return static_cast<SNDFILE*>(sound);
}

} // namespace

// Source lives on the heap, so the pointer libsndfile keeps stays valid for the decoder's life.
AudioDecoder::AudioDecoder(disc::InputFile& file, std::uint64_t size, HeaderPatch patch)
    : source_(std::make_unique<Source>(Source{file, size, 0, patch, nullptr})) {
    SF_VIRTUAL_IO io{source_length, source_seek, source_read, source_write, source_tell};
    SF_INFO info{};
    sound_ = sf_open_virtual(&io, SFM_READ, &info, source_.get());
    // A file-layer error is rethrown before the null check, so it wins over libsndfile's generic
    // reason.
    if (source_->error)
        std::rethrow_exception(source_->error);
    // sf_strerror(nullptr) reports the error of the last failed open.
    if (sound_ == nullptr)
        throw disc::file_error(file.path(), std::string("cannot be decoded: ") + sf_strerror(nullptr));
    // The masks split the container (WAV, FLAC, ...) from the sample encoding.
    format_.major = info.format & SF_FORMAT_TYPEMASK;
    format_.subtype = info.format & SF_FORMAT_SUBMASK;
    format_.rate = info.samplerate > 0 ? static_cast<std::uint32_t>(info.samplerate) : 0;
    format_.channels = info.channels > 0 ? static_cast<unsigned>(info.channels) : 0;
    // A negative count, or the largest sf_count_t, is taken as an unknown length.
    format_.frames_known = info.frames >= 0 && info.frames != std::numeric_limits<sf_count_t>::max();
    format_.frames = format_.frames_known ? static_cast<std::uint64_t>(info.frames) : 0;
}

AudioDecoder::~AudioDecoder() {
    if (sound_ != nullptr)
        sf_close(handle(sound_));
}

const std::string& AudioDecoder::path() const {
    return source_->file.path();
}

std::size_t AudioDecoder::read(std::span<double> samples) {
    // Only whole frames are asked for, and the max with 1 keeps a zero channel count from dividing
    // by zero. A span of 10 doubles in stereo reads 5 frames.
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / std::max(format_.channels, 1u));
    // A negative result from libsndfile is returned as 0, the same as the end.
    const sf_count_t read = sf_readf_double(handle(sound_), samples.data(), frames);
    if (source_->error)
        std::rethrow_exception(source_->error);
    return read > 0 ? static_cast<std::size_t>(read) : 0;
}

// WAVEX is named as WAV, and Ogg is named by its codec. Any other major format takes libsndfile's
// own name through SFC_GET_FORMAT_INFO, falling back to "an audio format".
std::string format_name(const DecodedFormat& format) {
    switch (format.major) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
        return "WAV";
    case SF_FORMAT_AIFF:
        return "AIFF";
    case SF_FORMAT_FLAC:
        return "FLAC";
    case SF_FORMAT_OGG:
        return format.subtype == SF_FORMAT_VORBIS ? "Ogg Vorbis"
               : format.subtype == SF_FORMAT_OPUS ? "Ogg Opus"
                                                  : "Ogg";
    default:
        break;
    }
    SF_FORMAT_INFO info{};
    info.format = format.major;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr)
        return info.name;
    return "an audio format";
}

// Vorbis has no bit depth and gives an empty string. Unlisted subtypes take libsndfile's name, or
// empty when it has none.
std::string sample_form(const DecodedFormat& format) {
    switch (format.subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return "8-bit";
    case SF_FORMAT_PCM_16:
        return "16-bit";
    case SF_FORMAT_PCM_24:
        return "24-bit";
    case SF_FORMAT_PCM_32:
        return "32-bit";
    case SF_FORMAT_FLOAT:
        return "32-bit float";
    case SF_FORMAT_DOUBLE:
        return "64-bit float";
    case SF_FORMAT_VORBIS:
        return "";
    default:
        break;
    }
    SF_FORMAT_INFO info{};
    info.format = format.subtype;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr)
        return info.name;
    return "";
}

// Opus in Ogg, and any container not listed, is refused; only Vorbis passes for Ogg.
bool is_accepted_form(const DecodedFormat& format) {
    const bool pcm_or_float = format.subtype == SF_FORMAT_PCM_S8 || format.subtype == SF_FORMAT_PCM_U8 ||
                              format.subtype == SF_FORMAT_PCM_16 || format.subtype == SF_FORMAT_PCM_24 ||
                              format.subtype == SF_FORMAT_PCM_32 || format.subtype == SF_FORMAT_FLOAT ||
                              format.subtype == SF_FORMAT_DOUBLE;
    switch (format.major) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_FLAC:
        return pcm_or_float;
    case SF_FORMAT_OGG:
        return format.subtype == SF_FORMAT_VORBIS;
    default:
        return false;
    }
}

} // namespace cd
