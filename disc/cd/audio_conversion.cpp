/*
 * Turns decoded samples into CD audio bytes. CdAudioConverter::read fills the caller's buffer in
 * chunks of up to kBlockFrames frames. At 44,100 Hz it takes decoded blocks straight from
 * decode(); at any other rate it goes through resample(), which feeds those blocks to libsoxr. In
 * both cases store() makes each double a 32-bit integer with to_32_bits and dithers it to 16 bits.
 * input_frames_ and input_used_ mark how much of the current decoded block is spent, and
 * input_left_ and output_left_ hold the decoder and the output to the counts that
 * converted_frames() sets.
 */
#include "cd/audio_conversion.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "cd/audio_file.h"
#include "common/byte_order.h"
#include "common/error.h"

namespace cd {

namespace {

// Sizes input_ and resampled_ and caps how many frames a single pass of read() handles.
constexpr std::size_t kBlockFrames = 8192; // frames decoded or resampled at a time
// Two channels of two bytes each.
constexpr std::size_t kCdFrameBytes = 4;

} // namespace

// Rounds to the nearest frame by adding rate / 2 before dividing. For example, 48,000 frames at
// 48,000 Hz give (48,000 × 44,100 + 24,000) / 48,000 = 44,100. A rate of 0 returns the count
// unchanged, so no division by zero is made.
std::uint64_t converted_frames(std::uint64_t frames, std::uint32_t rate) {
    if (rate == kCdAudioRate || rate == 0)
        return frames;
    return (frames * kCdAudioRate + rate / 2) / rate;
}

// Xorshift step with shifts 13, 17 and 5: a nonzero state never becomes zero, so the sequence from
// the fixed seed never sticks.
std::uint32_t Dither::next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

std::int16_t Dither::reduce(std::int32_t sample) {
    // The noise is drawn for every sample, so that one sample's value never shifts the noise of the
    // samples after it.
    const std::int64_t noise = std::int64_t{next() >> 16} - std::int64_t{next() >> 16};
    // With nothing below the upper 16 bits, the upper bits are returned as they are, untouched by
    // the noise that was already drawn.
    if ((sample & 0xFFFF) == 0)
        return static_cast<std::int16_t>(sample >> 16);
    // The noise is the difference of two 16-bit draws, from −65,535 to 65,535, with a triangular
    // spread; adding 0x8000 before the arithmetic shift rounds to nearest. For example, 0x00018000
    // with zero noise gives (0x18000 + 0x8000) >> 16 = 2.
    const std::int64_t reduced = (std::int64_t{sample} + noise + 0x8000) >> 16;
    // Rounding and noise can pass the 16-bit range: 0x7FFFFFFF + 0x8000 shifts to 32,768, which is
    // clamped to 32,767.
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(reduced, -32768, 32767));
}

// A sample of exactly 1.0 scales to 2^31, which is past the int32 range, so it takes the first
// clip branch. Below that, nearbyint rounds in the current rounding mode, and scaled values from
// integer samples are already whole.
std::int32_t to_32_bits(double sample) {
    if (std::isnan(sample))
        return 0;
    const double scaled = sample * 2147483648.0; // exact: a power of two
    if (scaled >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (scaled <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(std::nearbyint(scaled));
}

// Owns a soxr_t that takes and gives interleaved doubles. Copying is deleted so soxr_delete runs
// once for each created resampler. A creation failure throws a file error carrying libsoxr's
// message.
struct CdAudioConverter::Resampler {
    soxr_t soxr = nullptr;
    Resampler(const std::string& path, std::uint32_t rate, unsigned channels) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        // The very high quality works in double precision throughout: a last-bit difference between
        // the systems' maths libraries (in the filter's design) stays far below the 16-bit result.
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        soxr = soxr_create(rate, kCdAudioRate, channels, &error, &io, &quality, &runtime);
        if (error != nullptr || soxr == nullptr)
            throw disc::file_error(path,
                                   std::string("cannot be resampled: ") + (error ? error : "no resampler"));
    }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    ~Resampler() { soxr_delete(soxr); }
};

// The resampler and resampled_ are made only when the decoder's rate differs from the CD rate;
// otherwise resampler_ stays null and read() copies decoded samples directly. input_ holds one
// block of interleaved samples.
CdAudioConverter::CdAudioConverter(AudioDecoder& decoder, std::uint64_t frames)
    : decoder_(decoder), channels_(decoder.format().channels), input_left_(frames),
      output_left_(converted_frames(frames, decoder.format().rate)),
      input_(kBlockFrames * decoder.format().channels) {
    if (decoder.format().rate != kCdAudioRate) {
        resampler_ = std::make_unique<Resampler>(decoder.path(), decoder.format().rate, channels_);
        resampled_.resize(kBlockFrames * channels_);
    }
}

CdAudioConverter::~CdAudioConverter() = default;

// Both block counters are reset before anything else, so the block reads as spent even at the end.
// input_done_ is set only by the call made after input_left_ has reached 0. A decoder that yields
// 0 frames early throws instead of looping forever.
std::size_t CdAudioConverter::decode() {
    input_frames_ = 0;
    input_used_ = 0;
    if (input_left_ == 0) {
        input_done_ = true;
        return 0;
    }
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockFrames, input_left_));
    const std::size_t frames = decoder_.read(std::span(input_).first(wanted * channels_));
    if (frames == 0)
        throw disc::file_error(decoder_.path(), "ended " + std::to_string(input_left_) +
                                                    " frames before its inspected length; it is damaged");
    input_left_ -= frames;
    input_frames_ = frames;
    return frames;
}

// Loops until libsoxr gives at least one frame or the input is done. Once done, it passes a null
// input of 0 frames, which libsoxr takes as end of input and answers by flushing what it holds. It
// returns 0 only when that flush has nothing left.
std::size_t CdAudioConverter::resample(std::span<double> out) {
    const std::size_t out_frames = out.size() / channels_;
    for (;;) {
        if (input_used_ == input_frames_ && !input_done_)
            decode();
        const double* in = input_done_ ? nullptr : input_.data() + input_used_ * channels_;
        const std::size_t in_frames = input_done_ ? 0 : input_frames_ - input_used_;
        std::size_t consumed = 0;
        std::size_t produced = 0;
        if (const soxr_error_t error =
                soxr_process(resampler_->soxr, in, in_frames, &consumed, out.data(), out_frames, &produced))
            throw disc::file_error(decoder_.path(), std::string("cannot be resampled: ") + error);
        // libsoxr may take fewer frames than offered; the rest of the block stays for the next
        // call.
        input_used_ += consumed;
        if (produced > 0 || input_done_)
            return produced;
    }
}

// Calls reduce() once for each channel of each frame, in order, so the dither sequence depends
// only on the sample count. Mono draws once per frame and writes that sample to both halves of the
// 4-byte frame, which `out` must hold.
void CdAudioConverter::store(std::span<const double> frames, unsigned channels, std::span<std::uint8_t> out) {
    const std::size_t count = frames.size() / channels;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int16_t left = dither_.reduce(to_32_bits(frames[i * channels]));
        const std::int16_t right =
            channels == 1 ? left : dither_.reduce(to_32_bits(frames[i * channels + 1]));
        disc::put_le16(out.data() + i * kCdFrameBytes, static_cast<std::uint16_t>(left));
        disc::put_le16(out.data() + i * kCdFrameBytes + 2, static_cast<std::uint16_t>(right));
    }
}

// Asks for at most output_left_ frames, so bytes in `out` past a multiple of 4 or past the
// converted length are left untouched.
std::size_t CdAudioConverter::read(std::span<std::uint8_t> out) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size() / kCdFrameBytes, output_left_));
    std::size_t done = 0;
    while (done < wanted) {
        const std::size_t chunk = std::min(wanted - done, kBlockFrames);
        const std::span<std::uint8_t> target = out.subspan(done * kCdFrameBytes, chunk * kCdFrameBytes);
        std::size_t frames = 0;
        if (!resampler_) {
            // At the CD rate output_left_ starts equal to input_left_, so each frame asked for has
            // a decoded frame behind it, and decode() throws if the file falls short.
            if (input_used_ == input_frames_)
                decode();
            frames = std::min(chunk, input_frames_ - input_used_);
            store(std::span<const double>(input_).subspan(input_used_ * channels_, frames * channels_),
                  channels_, target);
            input_used_ += frames;
        } else {
            frames = resample(std::span(resampled_).first(chunk * channels_));
            if (frames == 0) { // the resampler has given all it holds: silence to the converted length
                std::fill(out.begin() + static_cast<std::ptrdiff_t>(done * kCdFrameBytes),
                          out.begin() + static_cast<std::ptrdiff_t>(wanted * kCdFrameBytes), std::uint8_t{0});
                // Example: 48,000 frames at 48 kHz always give 44,100 frames, even if libsoxr
                // flushes fewer; the gap is written as zeros.
                done = wanted;
                break;
            }
            store(std::span<const double>(resampled_).first(frames * channels_), channels_, target);
        }
        done += frames;
    }
    // The byte count covers the zero padding too, so the output always totals converted_frames() ×
    // 4 bytes over its reads.
    output_left_ -= done;
    return done * kCdFrameBytes;
}

} // namespace cd
