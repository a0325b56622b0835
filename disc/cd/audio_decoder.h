// Decoding music files through libsndfile: WAV (every PCM and float form), AIFF, FLAC and
// Ogg Vorbis, read from our own file layer (paths in UTF-8 on every system) as samples of
// -1.0 to 1.0.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/file_io.h"

namespace cd {

// Four bytes of the file read as others: a WAV file's data chunk size that a writer left at 0 or
// 0xFFFFFFFF (it streamed the file) is read as the size the samples really have.
struct HeaderPatch {
    std::uint64_t offset = 0;
    std::uint32_t value = 0;
    bool active = false;
};

// What the decoder found.
struct DecodedFormat {
    int major = 0;   // SF_FORMAT_WAV, ...
    int subtype = 0; // SF_FORMAT_PCM_16, ...
    std::uint32_t rate = 0;
    unsigned channels = 0;
    std::uint64_t frames = 0;
    bool frames_known = true; // false: the file does not say (a FLAC stream without a length)
};

class AudioDecoder {
  public:
    // Opens `file` (of `size` bytes as inspected). Throws "path: reason" when libsndfile cannot
    // read it, with its reason.
    AudioDecoder(disc::InputFile& file, std::uint64_t size, HeaderPatch patch = {});
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;
    ~AudioDecoder();

    [[nodiscard]] const DecodedFormat& format() const { return format_; }
    [[nodiscard]] const std::string& path() const;
    // Fills `samples` with whole frames (channels interleaved); returns the frames read, 0 at the end.
    // Throws the file layer's error when the file cannot be read (it was cut short, for one).
    std::size_t read(std::span<double> samples);

    struct Source; // the file as libsndfile's virtual I/O sees it

  private:
    std::unique_ptr<Source> source_;
    void* sound_ = nullptr; // SNDFILE*
    DecodedFormat format_;
};

// "FLAC", "WAV", "AIFF", "Ogg Vorbis"; for formats we do not take, libsndfile's own name.
[[nodiscard]] std::string format_name(const DecodedFormat& format);
// "24-bit", "32-bit float"; empty for compressed forms without a bit depth (Vorbis).
[[nodiscard]] std::string sample_form(const DecodedFormat& format);
// Whether the tools take this form: PCM of 8 to 32 bits or float in WAV, AIFF and FLAC; Vorbis in Ogg.
[[nodiscard]] bool is_accepted_form(const DecodedFormat& format);

} // namespace cd
