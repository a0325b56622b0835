// The pieces of the conversion to CD audio that the tool tests cannot single out: the converted
// length, the exact 32-bit samples, the dither, and a file cut short while its track is read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "cd/audio_conversion.h"
#include "cd/audio_file.h"
#include "cd/audio_track_reader.h"
#include "common/byte_order.h"
#include "common/error.h"

namespace {

TEST(ConvertedFrames, SameCountAtCdRateRoundedProductOtherwise) {
    struct Case {
        std::uint64_t frames;
        std::uint32_t rate;
        std::uint64_t expected;
    };
    // Frames at 44,100 Hz pass unchanged; otherwise the result is frames × 44100 / rate, rounded.
    // One frame at 48 kHz gives 0.92 and rounds to 1, and one at 96 kHz gives 0.46 and rounds to
    // 0. Seven at 8 kHz give 38.59, so 39, and 2^36 at 192 kHz give 15,784,004,812.8, so
    // 15,784,004,813.
    for (const Case& c :
         {Case{0, 48000, 0}, Case{48000, 48000, 44100}, Case{1, 48000, 1}, Case{12345, 44100, 12345},
          Case{22050, 22050, 44100}, Case{1, 96000, 0}, Case{3, 96000, 1}, Case{7, 8000, 39},
          Case{std::uint64_t{1} << 36, 192000, 15784004813}})
        EXPECT_EQ(cd::converted_frames(c.frames, c.rate), c.expected) << c.frames << " at " << c.rate;
}

TEST(To32Bits, ExactForEveryIntegerSampleClippedBeyond) {
    struct Case {
        double sample;
        std::int32_t expected;
    };
    constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min();
    // Samples are scaled by 2^31 and clipped: 0.5 gives 2^30, -3 × 2^-31 gives -3, and 0x7FFF /
    // 2^15 lands exactly on 0x7FFF << 16. 1.0 and above, infinity included, clip to the largest
    // int32, -1.0 and below to the least, and NaN becomes 0.
    for (const Case& c :
         {Case{0.0, 0}, Case{0.5, 1 << 30}, Case{-1.0, kLeast}, Case{1.0, kMost}, Case{2.5, kMost},
          Case{-7.0, kLeast}, Case{std::ldexp(-3.0, -31), -3}, Case{std::ldexp(0x7FFF, -15), 0x7FFF << 16},
          Case{std::ldexp(-0x800000, -23), kLeast}, Case{std::nan(""), 0},
          Case{std::numeric_limits<double>::infinity(), kMost}})
        EXPECT_EQ(cd::to_32_bits(c.sample), c.expected) << c.sample;
}

TEST(Dither, SamplesWithNothingBelowSixteenBitsAreExact) {
    cd::Dither dither;
    // Each of these has its low 16 bits zero, so the result is just the top half with no noise:
    // 0x1234 << 16 gives 0x1234 and the least int32 gives -32768.
    for (const std::int32_t sample :
         {0, 1 << 16, -(1 << 16), 0x7FFF << 16, std::numeric_limits<std::int32_t>::min(), 0x1234 << 16,
          -0x4321 * 65536})
        EXPECT_EQ(dither.reduce(sample), static_cast<std::int16_t>(sample >> 16)) << sample;
}

TEST(Dither, OtherSamplesLandOnOneOfTheNeighboursAroundTheirValueTheSameEveryRun) {
    cd::Dither first;
    cd::Dither second;
    double sum = 0;
    constexpr int kCount = 20000;
    // 0x4000 / 0x10000 is 0.25, so the exact value is 100.25, and the average of 20,000 results
    // must come within 0.02 of it.
    const std::int32_t sample = (100 << 16) + 0x4000; // 100.25
    std::vector<std::int16_t> results;
    for (int i = 0; i < kCount; ++i) {
        const std::int16_t reduced = first.reduce(sample);
        // Two fresh Dither objects must produce the same sequence, so the noise is reproducible
        // from run to run.
        ASSERT_EQ(reduced, second.reduce(sample)) << "at sample " << i;
        ASSERT_TRUE(reduced >= 99 && reduced <= 101) << reduced;
        sum += reduced;
    }
    // Triangular dither keeps the average: 100.25.
    EXPECT_NEAR(sum / kCount, 100.25, 0.02);
    // Full scale stays in range.
    cd::Dither edge;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_GE(edge.reduce(std::numeric_limits<std::int32_t>::max()), 32766);
        EXPECT_LE(edge.reduce(std::numeric_limits<std::int32_t>::min() + 1), -32767);
    }
}

TEST(Dither, OneSampleNeverShiftsTheNoiseOfTheSamplesAfterIt) {
    // Two builds whose resamplers differ in the last bit of one sample (exact in one, not in the
    // other) must still agree on every later sample.
    cd::Dither exact_first;
    cd::Dither inexact_first;
    EXPECT_EQ(exact_first.reduce(5 << 16), 5);
    (void)inexact_first.reduce((5 << 16) + 1);
    for (std::int32_t i = 0; i < 1000; ++i) {
        // The largest, at i = 999, is 40,474,842, well inside int32.
        const std::int32_t sample = i * 40503 + 12345;
        ASSERT_EQ(exact_first.reduce(sample), inexact_first.reduce(sample)) << "sample " << i;
    }
}

// A file in a scratch folder, removed at the end.
class ScratchFile {
  public:
    explicit ScratchFile(const std::string& name)
        : path_((std::filesystem::temp_directory_path() / ("tarnwick-audio-" + name)).string()) {}
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    [[nodiscard]] const std::string& path() const { return path_; }
    void write(const std::vector<std::uint8_t>& bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

  private:
    std::string path_;
};

// A WAV file of 24-bit stereo samples at 44,100 Hz: converted, not copied.
std::vector<std::uint8_t> wave_24_bit(std::uint32_t frames) {
    // Six bytes per frame, two channels of three bytes each; 44,100 frames make 264,600 data bytes
    // behind the 44-byte header.
    const std::uint32_t data = frames * 6;
    std::vector<std::uint8_t> bytes(44 + data);
    std::uint8_t* p = bytes.data();
    std::copy_n("RIFF", 4, p);
    // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus
    // the data.
    disc::put_le32(p + 4, 36 + data);
    std::copy_n("WAVEfmt ", 8, p + 8);
    disc::put_le32(p + 16, 16);
    // Format 1 is integer PCM; a block align of 6 and a byte rate of 44100 × 6 match two 24-bit
    // channels.
    disc::put_le16(p + 20, 1);
    disc::put_le16(p + 22, 2);
    disc::put_le32(p + 24, 44100);
    disc::put_le32(p + 28, 44100 * 6);
    disc::put_le16(p + 32, 6);
    disc::put_le16(p + 34, 24);
    std::copy_n("data", 4, p + 36);
    disc::put_le32(p + 40, data);
    for (std::uint32_t i = 0; i < data; ++i)
        p[44 + i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

TEST(AudioTrackReader, AFileCutShortWhileItsTrackIsReadSaysItChanged) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // The raw file is ten 2352-byte sectors, 23,520 bytes, copied as is; the WAV is one second of
    // 24-bit stereo and is converted.
    const std::vector<Case> cases{
        {"copy.raw", std::vector<std::uint8_t>(10 * 2352, 0x11)},
        {"convert.wav", wave_24_bit(44100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFile file(c.name);
        file.write(c.bytes);
        const cd::AudioFile audio = cd::inspect_audio_file(file.path());
        EXPECT_EQ(audio.converted, std::string(c.name).ends_with(".wav"));
        cd::AudioTrackReader reader(audio);
        std::vector<std::uint8_t> buffer(2352);
        // One full sector is read before the cut, so the reader is partway through the file when
        // it shrinks.
        ASSERT_EQ(reader.read(buffer), buffer.size());
        std::error_code error;
        // 3000 bytes is less than either file, so data that the inspection counted disappears.
        std::filesystem::resize_file(file.path(), 3000, error);
        if (error)
            GTEST_SKIP() << "this system does not cut short a file that is open: " << error.message();
        // The change may surface in a later read or in finish; either must throw exactly this
        // message, and reaching the end without one is a failure.
        try {
            while (reader.read(buffer) != 0) {
            }
            reader.finish();
            ADD_FAILURE() << "the cut went unnoticed";
        } catch (const disc::Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      file.path() + ": changed while it was being converted; run again when it is final");
        }
    }
}

TEST(AudioTrackReader, GivesExactlyTheInspectedLength) {
    const ScratchFile file("length.wav");
    file.write(wave_24_bit(4410));
    const cd::AudioFile audio = cd::inspect_audio_file(file.path());
    ASSERT_TRUE(audio.converted);
    // 4410 frames come out as 16-bit stereo, four bytes each: 17,640 bytes against 26,460 in the
    // file.
    EXPECT_EQ(audio.data_bytes, 4410u * 4);
    cd::AudioTrackReader reader(audio);
    std::vector<std::uint8_t> buffer(1000);
    std::uint64_t total = 0;
    // The reads must add up to exactly the inspected length, however they are split across the
    // 1000-byte buffer.
    while (const std::size_t count = reader.read(buffer))
        total += count;
    reader.finish();
    EXPECT_EQ(total, audio.data_bytes);
}

} // namespace
