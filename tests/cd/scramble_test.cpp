/*
 * Tests a chunked permutation that scrambles a file, and its inverse. The cases are round trips
 * from empty to several MiB and a streaming form that must give the same bytes through bounded
 * reads and writes. They also cover descrambling just a file's head and a detector that judges
 * from a head whether a file is stored scrambled. All data is deterministic, so failures repeat.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "cd/scramble.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// 16-bit words where each word strongly predicts the next, as in code.
std::vector<std::uint8_t> program_like(std::size_t size) {
    // The fixed seed makes 64 random words. Each next index is (state * 5 + 1 + r) mod 64 with r
    // in 0..2, so word 0 is followed only by word 1, 2 or 3, which gives the strong word-to-word
    // structure the detector needs.
    std::mt19937 random(7);
    std::vector<std::uint16_t> words(64);
    for (std::uint16_t& word : words)
        word = static_cast<std::uint16_t>(random());
    std::vector<std::uint8_t> bytes(size);
    std::size_t state = 0;
    // With an odd size the last byte stays zero.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        bytes[i] = static_cast<std::uint8_t>(words[state]);
        bytes[i + 1] = static_cast<std::uint8_t>(words[state] >> 8);
        state = (state * 5 + 1 + random() % 3) % words.size();
    }
    return bytes;
}

// Output is sized to match the input, which scramble requires (see
// RefusesBuffersOfDifferentSizes).
std::vector<std::uint8_t> scrambled(std::span<const std::uint8_t> plain) {
    std::vector<std::uint8_t> stored(plain.size());
    cd::scramble(plain, stored);
    return stored;
}

TEST(Scramble, DescrambleUndoesScrambleAndOnlyTheTailStaysInPlace) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{1000},
                                   2 * kMiB + 33}) {
        std::vector<std::uint8_t> plain(size);
        for (std::size_t i = 0; i < size; ++i)
            plain[i] = static_cast<std::uint8_t>(i / 32 + i);
        const std::vector<std::uint8_t> stored = scrambled(plain);
        std::vector<std::uint8_t> back(size);
        cd::descramble(stored, back);
        EXPECT_EQ(back, plain) << size << " bytes";
        // Small sizes need not change. All 31 bytes of the 31-byte case are tail, for instance.
        if (size >= 1000) {
            EXPECT_NE(stored, plain) << size << " bytes";
        }
        // Only the last size % 32 bytes must stay put. For 1000 bytes (1000 % 32 = 8) that is 8
        // bytes, and for 2 MiB + 33 it is 1 byte.
        const std::size_t tail = size % 32;
        EXPECT_TRUE(std::equal(stored.end() - static_cast<std::ptrdiff_t>(tail), stored.end(),
                               plain.end() - static_cast<std::ptrdiff_t>(tail)))
            << size << " bytes";
    }
}

// The stream gives the bytes of the whole-buffer permutation while holding at most one chunk in
// and one out: every read and write is at most kScrambleBlockBytes, in order, and covers the file.
TEST(Scramble, StreamGivesTheSameBytesInBlocksOfAtMostTwoMiB) {
    // The sizes straddle the 2 MiB block: exactly one block, one byte short of two, and a
    // part-filled third block.
    for (const std::size_t size : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{1000},
                                   2 * kMiB, 4 * kMiB - 1, 5 * kMiB + 77}) {
        std::vector<std::uint8_t> plain(size);
        for (std::size_t i = 0; i < size; ++i)
            plain[i] = static_cast<std::uint8_t>(i / 32 * 7 + i);
        const std::vector<std::uint8_t> stored = scrambled(plain);
        for (const bool descrambling : {false, true}) {
            const std::vector<std::uint8_t>& input = descrambling ? stored : plain;
            const std::vector<std::uint8_t>& expected = descrambling ? plain : stored;
            std::size_t read = 0;
            std::size_t largest = 0;
            std::vector<std::uint8_t> output;
            const cd::StreamReader reader = [&](std::span<std::uint8_t> next) {
                largest = std::max(largest, next.size());
                // An ASSERT in the lambda returns only from the lambda, but a read past the input
                // still records a failure.
                ASSERT_LE(read + next.size(), input.size());
                std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(read), next.size(), next.begin());
                read += next.size();
            };
            const cd::StreamWriter writer = [&](std::span<const std::uint8_t> next) {
                largest = std::max(largest, next.size());
                output.insert(output.end(), next.begin(), next.end());
            };
            if (descrambling)
                cd::descramble_stream(size, reader, writer);
            else
                cd::scramble_stream(size, reader, writer);
            // The stream must consume the whole input exactly once.
            EXPECT_EQ(read, size) << size << " bytes";
            EXPECT_TRUE(output == expected) << size << " bytes, " << (descrambling ? "descrambling" : "scrambling");
            // A single maximum is kept across reads and writes, so neither may exceed the block.
            EXPECT_LE(largest, cd::kScrambleBlockBytes) << size << " bytes";
        }
    }
}

// The head of a stored file gives the start of the plain file: every chunk that lies wholly in it.
TEST(Scramble, HeadDescramblesToTheStartOfThePlainFile) {
    struct Case {
        std::size_t file_size;
        std::size_t head_size;
        std::size_t descrambled; // the leading chunks inside the head
    };
    // The counts are whole-chunk lengths, so a 100-byte head gives 96 and a 31-byte head gives
    // nothing. For the 3 MiB + 64 file, a head 4096 bytes past the first chunk still gives only 2
    // MiB. For the 1.5 MiB file, a head of 1 MiB + 100 gives 1 MiB.
    for (const Case c : {Case{31, 31, 0}, Case{100, 100, 96}, Case{3 * kMiB + 64, 2 * kMiB, 2 * kMiB},
                         Case{3 * kMiB + 64, 2 * kMiB + 4096, 2 * kMiB}, Case{1536 * 1024, 1536 * 1024, 1536 * 1024},
                         Case{1536 * 1024, 1024 * 1024 + 100, 1024 * 1024}}) {
        std::vector<std::uint8_t> plain(c.file_size);
        for (std::size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<std::uint8_t>(i / 32 * 7 + i);
        const std::vector<std::uint8_t> stored = scrambled(plain);
        std::vector<std::uint8_t> start(c.head_size);
        const std::size_t done =
            cd::descramble_head(std::span<const std::uint8_t>(stored).first(c.head_size), c.file_size, start);
        EXPECT_EQ(done, c.descrambled) << c.file_size << " bytes, head " << c.head_size;
        EXPECT_TRUE(std::equal(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(done), plain.begin()))
            << c.file_size << " bytes, head " << c.head_size;
    }
}

TEST(Scramble, RefusesBuffersOfDifferentSizes) {
    std::vector<std::uint8_t> in(64);
    std::vector<std::uint8_t> out(32);
    EXPECT_THROW(cd::scramble(in, out), std::invalid_argument);
    EXPECT_THROW(cd::descramble(in, out), std::invalid_argument);
}

TEST(Scramble, StateNames) {
    EXPECT_EQ(cd::scramble_state_name(cd::ScrambleState::scrambled), "scrambled");
    EXPECT_EQ(cd::scramble_state_name(cd::ScrambleState::not_scrambled), "not scrambled");
    EXPECT_EQ(cd::scramble_state_name(cd::ScrambleState::cannot_tell), "cannot tell");
}

TEST(ScrambleDetector, TellsPlainFromScrambled) {
    const std::vector<std::uint8_t> plain = program_like(16 * 1024);
    // The file size passed is the buffer's own, so here the detector sees the whole file.
    EXPECT_EQ(cd::detect_scramble_state(plain, plain.size()), cd::ScrambleState::not_scrambled);
    const std::vector<std::uint8_t> stored = scrambled(plain);
    EXPECT_EQ(cd::detect_scramble_state(stored, stored.size()), cd::ScrambleState::scrambled);
}

TEST(ScrambleDetector, JudgesALargeFileByItsFirstChunk) {
    const std::vector<std::uint8_t> plain = program_like(3 * kMiB + 100);
    const std::vector<std::uint8_t> stored = scrambled(plain);
    // Only the probe head is passed, but the full file size goes with it.
    const auto head = std::span<const std::uint8_t>(stored).first(cd::kScrambleProbeBytes);
    EXPECT_EQ(cd::detect_scramble_state(head, stored.size()), cd::ScrambleState::scrambled);
    EXPECT_EQ(cd::detect_scramble_state(std::span<const std::uint8_t>(plain).first(cd::kScrambleProbeBytes),
                                        plain.size()),
              cd::ScrambleState::not_scrambled);
    // Less than the first (2 MiB) chunk: nothing can be descrambled, so nothing is judged.
    EXPECT_EQ(cd::detect_scramble_state(head.first(kMiB), stored.size()), cd::ScrambleState::cannot_tell);
}

TEST(ScrambleDetector, CannotTellWithoutStructure) {
    std::mt19937 random(3);
    std::vector<std::uint8_t> noise(256 * 1024);
    for (std::uint8_t& byte : noise)
        byte = static_cast<std::uint8_t>(random());
    // All zeros look the same after any permutation, so they cannot show which state a file is in.
    const std::vector<std::uint8_t> zeros(256 * 1024);
    const std::vector<std::uint8_t> tiny = program_like(256);
    // None of noise, zeros or a 256-byte program may yield a verdict either way.
    for (const std::vector<std::uint8_t>* bytes : {&std::as_const(noise), &zeros, &tiny})
        EXPECT_EQ(cd::detect_scramble_state(*bytes, bytes->size()), cd::ScrambleState::cannot_tell);
}

} // namespace
