#include "cd/scramble.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace cd {

namespace {

constexpr std::size_t kSliceBytes = 32;
constexpr std::size_t kLargestChunkBytes = kScrambleBlockBytes;
constexpr std::size_t kWordsPerSlice = kSliceBytes / 2;

// The sequence that orders the slices: seeded with the low 16 bits of the file size and run
// across the whole file, chunk after chunk.
class SliceOrderGenerator {
  public:
    explicit SliceOrderGenerator(std::uint64_t file_size) : seed_(static_cast<std::uint32_t>(file_size & 0xFFFF)) {}

    std::uint32_t next() {
        seed_ = (seed_ * 2109 + 9273) & 0x7FFF;
        return (seed_ + 0xC000) & 0xFFFF;
    }

  private:
    std::uint32_t seed_;
};

enum class Direction { plain_to_stored, stored_to_plain };

// One chunk of `chunk.size()` bytes: the stored stream takes the slices of the plain chunk in
// the order the shuffled table gives.
void permute_chunk(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, Direction direction,
                   SliceOrderGenerator& generator, std::vector<std::uint32_t>& slices) {
    const std::size_t count = in.size() / kSliceBytes;
    slices.resize(count);
    std::iota(slices.begin(), slices.end(), std::uint32_t{0});
    std::size_t stored_offset = 0;
    for (std::size_t i = count; i-- > 0;) {
        const std::size_t x = (generator.next() * static_cast<std::uint32_t>(i)) >> 16;
        std::swap(slices[i], slices[x]);
        const std::size_t plain_offset = std::size_t{slices[i]} * kSliceBytes;
        if (direction == Direction::plain_to_stored)
            std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(plain_offset), kSliceBytes,
                        out.begin() + static_cast<std::ptrdiff_t>(stored_offset));
        else
            std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(stored_offset), kSliceBytes,
                        out.begin() + static_cast<std::ptrdiff_t>(plain_offset));
        stored_offset += kSliceBytes;
    }
}

// Calls visit(chunk bytes) for the chunks of a file of `file_size` bytes, in order: as many 2 MiB
// chunks as fit, then each halved size down to one slice. Stops early when visit returns false.
// Returns the bytes the visited chunks hold; the rest of the file is its tail, stored as it is.
template <class Visit>
std::uint64_t for_each_chunk(std::uint64_t file_size, Visit visit) {
    std::uint64_t left = file_size;
    for (std::size_t chunk = kLargestChunkBytes; chunk >= kSliceBytes; chunk /= 2)
        for (; left >= chunk; left -= chunk)
            if (!visit(chunk))
                return file_size - left;
    return file_size - left;
}

// Permutes the chunks of a file of `file_size` bytes, from the first, while they lie wholly
// inside `in` (the whole file, or its head). Returns the number of bytes permuted.
std::size_t permute_leading_chunks(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                   std::uint64_t file_size, Direction direction) {
    SliceOrderGenerator generator(file_size);
    std::vector<std::uint32_t> slices;
    std::size_t done = 0;
    for_each_chunk(file_size, [&](std::size_t chunk) {
        if (in.size() - done < chunk)
            return false;
        permute_chunk(in.subspan(done, chunk), out.subspan(done, chunk), direction, generator, slices);
        done += chunk;
        return true;
    });
    return done;
}

void permute_file(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, Direction direction) {
    if (in.size() != out.size())
        throw std::invalid_argument("scrambling needs an output as large as its input");
    const std::size_t done = permute_leading_chunks(in, out, in.size(), direction);
    std::copy(in.begin() + static_cast<std::ptrdiff_t>(done), in.end(), out.begin() + static_cast<std::ptrdiff_t>(done));
}

// One chunk at a time: the input chunk, its permuted form and the slice table are all it holds.
void permute_stream(std::uint64_t size, const StreamReader& read, const StreamWriter& write, Direction direction) {
    const auto block = static_cast<std::size_t>(std::min<std::uint64_t>(size, kLargestChunkBytes));
    std::vector<std::uint8_t> in(block);
    std::vector<std::uint8_t> out(block);
    SliceOrderGenerator generator(size);
    std::vector<std::uint32_t> slices;
    const std::uint64_t permuted = for_each_chunk(size, [&](std::size_t chunk) {
        const auto chunk_in = std::span<std::uint8_t>(in).first(chunk);
        const auto chunk_out = std::span<std::uint8_t>(out).first(chunk);
        read(chunk_in);
        permute_chunk(chunk_in, chunk_out, direction, generator, slices);
        write(chunk_out);
        return true;
    });
    const auto tail = std::span<std::uint8_t>(in).first(static_cast<std::size_t>(size - permuted));
    read(tail);
    write(tail);
}

std::uint16_t word_at(std::span<const std::uint8_t> bytes, std::size_t word_index) {
    return static_cast<std::uint16_t>(bytes[2 * word_index] | (bytes[2 * word_index + 1] << 8));
}

// How well one 16-bit word follows another at a fixed distance, learnt from the pairs that lie
// inside one slice (a permutation of whole slices keeps those as they were). The pairs keep the
// parity of the first word's position, so 32-bit values pair the way they do across a boundary.
class WordPairModel {
  public:
    WordPairModel(std::span<const std::uint8_t> slices, std::size_t first_parity, std::size_t gap)
        : first_counts_(0x10000), second_counts_(0x10000) {
        for (std::size_t slice = 0; slice + kSliceBytes <= slices.size(); slice += kSliceBytes) {
            const auto words = slices.subspan(slice, kSliceBytes);
            for (std::size_t first = first_parity; first + gap < kWordsPerSlice; first += 2) {
                const std::uint16_t a = word_at(words, first);
                const std::uint16_t b = word_at(words, first + gap);
                pairs_.push_back(key(a, b));
                ++first_counts_[a];
                ++second_counts_[b];
            }
        }
        std::sort(pairs_.begin(), pairs_.end());
        distinct_seconds_ = static_cast<double>(
            std::count_if(second_counts_.begin(), second_counts_.end(), [](std::uint32_t c) { return c != 0; }));
    }

    // Pointwise mutual information in bits: above zero when b follows a more often than b
    // occurs at all, below zero when the pair was never seen.
    [[nodiscard]] double association(std::uint16_t a, std::uint16_t b) const {
        constexpr double kPrior = 2.0;
        const auto [begin, end] = std::equal_range(pairs_.begin(), pairs_.end(), key(a, b));
        const double together = static_cast<double>(end - begin);
        const double b_share = (second_counts_[b] + 1.0) / (static_cast<double>(pairs_.size()) + distinct_seconds_ + 1.0);
        const double b_after_a = (together + kPrior * b_share) / (first_counts_[a] + kPrior);
        return std::log2(b_after_a / b_share);
    }

  private:
    static std::uint32_t key(std::uint16_t a, std::uint16_t b) { return (std::uint32_t{a} << 16) | b; }

    std::vector<std::uint32_t> pairs_;
    std::vector<std::uint32_t> first_counts_;
    std::vector<std::uint32_t> second_counts_;
    double distinct_seconds_ = 0;
};

// The word pairs that straddle a slice boundary: the first word at `last_words_first` of a
// slice, the second `gap` words on, in the next slice.
struct BoundaryPair {
    std::size_t first_word;
    std::size_t gap;
};
constexpr BoundaryPair kBoundaryPairs[] = {{15, 1}, {14, 2}, {15, 2}};

// For every slice boundary of `region`, how well the slices on either side continue each other.
void add_boundary_scores(std::span<const std::uint8_t> region, const WordPairModel& model, BoundaryPair pair,
                         std::vector<double>& scores) {
    const std::size_t slices = region.size() / kSliceBytes;
    scores.resize(slices > 0 ? slices - 1 : 0);
    for (std::size_t slice = 0; slice + 1 < slices; ++slice) {
        const std::size_t first = slice * kWordsPerSlice + pair.first_word;
        scores[slice] += model.association(word_at(region, first), word_at(region, first + pair.gap));
    }
}

struct Spread {
    double sum = 0;
    double variance = 0;
};

Spread spread_of(const std::vector<double>& values) {
    Spread spread;
    if (values.empty())
        return spread;
    spread.sum = std::accumulate(values.begin(), values.end(), 0.0);
    const double mean = spread.sum / static_cast<double>(values.size());
    for (const double value : values)
        spread.variance += (value - mean) * (value - mean);
    spread.variance /= static_cast<double>(values.size());
    return spread;
}

// Below this many slices in the head neither order can stand out.
constexpr std::size_t kMinimumSlices = 16;
// How many standard deviations the better order must lead by.
constexpr double kDecisiveLead = 5.0;
// And by how many bits of evidence in all, so that a few odd boundaries cannot decide.
constexpr double kDecisiveBits = 40.0;

} // namespace

void scramble(std::span<const std::uint8_t> plain, std::span<std::uint8_t> stored) {
    permute_file(plain, stored, Direction::plain_to_stored);
}

void descramble(std::span<const std::uint8_t> stored, std::span<std::uint8_t> plain) {
    permute_file(stored, plain, Direction::stored_to_plain);
}

void scramble_stream(std::uint64_t size, const StreamReader& read, const StreamWriter& write) {
    permute_stream(size, read, write, Direction::plain_to_stored);
}

void descramble_stream(std::uint64_t size, const StreamReader& read, const StreamWriter& write) {
    permute_stream(size, read, write, Direction::stored_to_plain);
}

std::size_t descramble_head(std::span<const std::uint8_t> head, std::uint64_t file_size, std::span<std::uint8_t> plain) {
    if (plain.size() < head.size())
        throw std::invalid_argument("descrambling needs an output as large as its input");
    head = head.first(static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), file_size)));
    return permute_leading_chunks(head, plain, file_size, Direction::stored_to_plain);
}

std::string_view scramble_state_name(ScrambleState state) {
    switch (state) {
    case ScrambleState::scrambled:
        return "scrambled";
    case ScrambleState::not_scrambled:
        return "not scrambled";
    case ScrambleState::cannot_tell:
        break;
    }
    return "cannot tell";
}

ScrambleState detect_scramble_state(std::span<const std::uint8_t> head, std::uint64_t file_size) {
    const std::uint64_t probe = std::min<std::uint64_t>({head.size(), file_size, kScrambleProbeBytes});
    head = head.first(static_cast<std::size_t>(probe));
    std::vector<std::uint8_t> descrambled(head.size());
    const std::size_t covered = permute_leading_chunks(head, descrambled, file_size, Direction::stored_to_plain);
    if (covered < kMinimumSlices * kSliceBytes)
        return ScrambleState::cannot_tell;
    const auto as_stored = head.first(covered);
    const auto as_descrambled = std::span<const std::uint8_t>(descrambled).first(covered);

    std::vector<double> stored_scores;
    std::vector<double> descrambled_scores;
    for (const BoundaryPair pair : kBoundaryPairs) {
        const WordPairModel model(as_stored, pair.first_word % 2, pair.gap);
        add_boundary_scores(as_stored, model, pair, stored_scores);
        add_boundary_scores(as_descrambled, model, pair, descrambled_scores);
    }
    const Spread stored = spread_of(stored_scores);
    const Spread plain = spread_of(descrambled_scores);
    const double lead = stored.sum - plain.sum; // above zero: the file as stored reads as the plain order
    const double deviation =
        std::sqrt(static_cast<double>(stored_scores.size()) * (stored.variance + plain.variance));
    if (std::abs(lead) < kDecisiveBits || std::abs(lead) < kDecisiveLead * deviation)
        return ScrambleState::cannot_tell;
    return lead > 0 ? ScrambleState::not_scrambled : ScrambleState::scrambled;
}

} // namespace cd
