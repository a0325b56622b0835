// Music in any rate and sample form made into CD audio: 44,100 Hz (libsoxr, very high quality),
// stereo (mono copied to both channels), 16 bits (dithered where bits are dropped). The same input
// gives the same bytes in every run, and WAV, AIFF and FLAC files in the Linux and the Windows
// builds alike: the resampler runs in double precision without threads or processor-specific
// code, the samples are made integers exactly, and the dither is integer arithmetic from a fixed
// seed for each track, drawn for every sample.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "cd/audio_decoder.h"

namespace cd {

// The frames of CD audio that `frames` at `rate` become: the same count at 44,100 Hz, otherwise
// the rounded product. The conversion writes exactly this many.
[[nodiscard]] std::uint64_t converted_frames(std::uint64_t frames, std::uint32_t rate);

// Takes 16.16-bit samples (a 32-bit sample whose upper 16 bits are the CD sample) to 16 bits with
// triangular dither of one bit either way; a sample with nothing below its upper 16 bits is exact.
class Dither {
  public:
    [[nodiscard]] std::int16_t reduce(std::int32_t sample);

  private:
    std::uint32_t next();
    std::uint32_t state_ = 0x2545F491u; // the same for every track
};

// A sample of -1.0 to 1.0 as a 32-bit one: exact for every sample of up to 32 bits; louder ones
// are clipped, and a sample that is not a number is silence.
[[nodiscard]] std::int32_t to_32_bits(double sample);

// Pulls samples from `decoder` and yields CD audio (16-bit little-endian, left then right).
class CdAudioConverter {
  public:
    // `frames`: what the decoder's file holds; the output is converted_frames() of it.
    CdAudioConverter(AudioDecoder& decoder, std::uint64_t frames);
    CdAudioConverter(const CdAudioConverter&) = delete;
    CdAudioConverter& operator=(const CdAudioConverter&) = delete;
    ~CdAudioConverter();

    // Fills `out` (a multiple of 4 bytes) with the next frames; returns the bytes written, fewer
    // only at the end. Throws disc::Error when the file ends before its inspected length
    // ("changed while it was being converted").
    std::size_t read(std::span<std::uint8_t> out);

    struct Resampler;

  private:
    std::size_t decode(); // refills input_; returns frames
    std::size_t resample(std::span<double> out);
    void store(std::span<const double> frames, unsigned channels, std::span<std::uint8_t> out);

    AudioDecoder& decoder_;
    unsigned channels_;
    std::uint64_t input_left_;  // frames the decoder must still give
    std::uint64_t output_left_; // frames still to write
    std::unique_ptr<Resampler> resampler_;
    std::vector<double> input_;
    std::size_t input_frames_ = 0;
    std::size_t input_used_ = 0;
    bool input_done_ = false;
    std::vector<double> resampled_;
    Dither dither_;
};

} // namespace cd
