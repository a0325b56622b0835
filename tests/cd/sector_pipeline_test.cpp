// The threaded data-track encoder writes exactly what encoding sector after sector writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "cd/mode2_sector.h"
#include "cd/sector_pipeline.h"
#include "common/error.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own folder under the system temp directory, named after the test and removed
// in TearDown. input_ keeps the bytes of the last write_input so that expected() and the streaming
// tests can use them without reading the file again.
class SectorPipeline : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("tarnwick-pipeline-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Fills `sectors` whole ISO sectors with a fixed pseudo-random sequence seeded with 99, so
    // every run sees the same data and no sector repeats another. It writes the file and also
    // keeps the bytes in input_.
    std::string write_input(std::size_t sectors) {
        std::vector<std::uint8_t> bytes(sectors * cd::kIsoSectorSize);
        std::uint32_t x = 99;
        for (auto& b : bytes) {
            // A linear congruential step that wraps modulo 2^32 through uint32 overflow; only the
            // top byte is taken, because the low bits of such a generator repeat with short
            // periods.
            x = x * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t>(x >> 24);
        }
        const std::string path = (folder_ / "in.iso").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        input_ = bytes;
        return path;
    }

    // The reference output: each input sector is encoded on its own, one after another, into its
    // own kMode2SectorSize slot. Any reordering, gap or repeat in the pipeline's output then shows
    // up as a mismatch against this buffer.
    std::vector<std::uint8_t> expected() const {
        std::vector<std::uint8_t> out(input_.size() / cd::kIsoSectorSize * cd::kMode2SectorSize);
        cd::Mode2Form1Encoder encoder;
        for (std::size_t i = 0; i < input_.size() / cd::kIsoSectorSize; ++i)
            encoder.encode(std::span<const std::uint8_t, cd::kIsoSectorSize>(
                               input_.data() + i * cd::kIsoSectorSize, cd::kIsoSectorSize),
                           std::span<std::uint8_t, cd::kMode2SectorSize>(
                               out.data() + i * cd::kMode2SectorSize, cd::kMode2SectorSize));
        return out;
    }

    // Reads the whole file as bytes for an exact comparison.
    static std::vector<std::uint8_t> read_all(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder_;
    std::vector<std::uint8_t> input_;
};

// For each case, encodes the sectors that follow `skipped` and checks three things: the progress
// total equals the sector count, there is one progress call per chunk, and the file equals the
// tail of the reference. For example, Case{4, 7} gives 37 sectors in chunks of 7, so (37 + 6) / 7
// = 6 calls (five of 7 and one of 2). Case{2, 4, 5} gives 32 sectors and 8 calls.
TEST_F(SectorPipeline, KeepsTheIsoOrderWithAnyThreadCountAndChunkSize) {
    const std::string in_path = write_input(37);
    const auto all = expected();
    struct Case {
        unsigned threads;
        std::uint32_t chunk;
        std::uint64_t skipped = 0; // sectors before the offset read from
    };
    // The cases cover chunk 1, a chunk equal to the track (37), a chunk larger than the track
    // (256, one call), a thread count of 0, and offsets that leave 32 sectors or a single one (36
    // skipped).
    for (const Case& c : {Case{1, 256}, Case{2, 1}, Case{3, 4}, Case{4, 7}, Case{8, 37}, Case{0, 5},
                          Case{2, 4, 5}, Case{1, 3, 36}}) {
        const std::string out_path = (folder_ / "out.bin").string();
        disc::InputFile input(in_path);
        std::uint64_t reported = 0;
        std::uint64_t calls = 0;
        // The offset is passed in ISO bytes (skipped * kIsoSectorSize), while the count is in
        // sectors.
        const std::uint64_t sectors = 37 - c.skipped;
        {
            // Held in an inner block so the output object is gone before read_all opens the
            // committed file.
            disc::AtomicOutputFile output(out_path);
            cd::encode_data_track(
                input, c.skipped * cd::kIsoSectorSize, sectors, output,
                [&](std::uint64_t n) {
                    reported += n;
                    ++calls;
                },
                cd::PipelineOptions{c.threads, c.chunk});
            // Nothing appears at the target until commit, so the comparison below sees only
            // committed bytes.
            output.commit();
        }
        // The encoded bytes of the skipped sectors are dropped from the front of the reference.
        const std::vector<std::uint8_t> want(
            all.begin() + static_cast<std::ptrdiff_t>(c.skipped * cd::kMode2SectorSize), all.end());
        EXPECT_EQ(reported, sectors) << c.threads << "/" << c.chunk << "/" << c.skipped;
        // Ceiling division: a last partial chunk still counts as a call, as with 37 sectors in
        // chunks of 7.
        EXPECT_EQ(calls, (sectors + c.chunk - 1) / c.chunk)
            << c.threads << "/" << c.chunk << "/" << c.skipped;
        EXPECT_TRUE(read_all(out_path) == want) << c.threads << "/" << c.chunk << "/" << c.skipped;
    }
}

// One thread means the caller's own: a host that cannot run a second thread still converts.
TEST_F(SectorPipeline, OneThreadEncodesOnTheCallingThread) {
    // 37 sectors in chunks of 4 make (37 + 3) / 4 = 10 progress calls, which is why exactly 10 ids
    // are expected.
    const std::string in_path = write_input(37);
    for (const unsigned threads : {1u, 3u}) {
        disc::InputFile input(in_path);
        disc::AtomicOutputFile output((folder_ / "out.bin").string());
        std::vector<std::thread::id> writers;
        cd::encode_data_track(
            input, 0, 37, output, [&](std::uint64_t) { writers.push_back(std::this_thread::get_id()); },
            cd::PipelineOptions{threads, 4});
        output.commit();
        ASSERT_EQ(writers.size(), 10u);
        // With one thread, every progress call must run on the test's thread. With three, at least
        // one must run elsewhere, or the EXPECT below fails.
        const bool all_on_caller = std::all_of(writers.begin(), writers.end(),
                                               [](std::thread::id id) { return id == std::this_thread::get_id(); });
        EXPECT_EQ(all_on_caller, threads == 1) << threads << " threads";
        EXPECT_TRUE(read_all((folder_ / "out.bin").string()) == expected()) << threads << " threads";
    }
}

// Sectors pushed in pieces of any size (as the ISO builder hands them on) come out as encoding
// them one by one gives, whatever the thread count and chunk size.
TEST_F(SectorPipeline, StreamedInPiecesOfAnySizeKeepsTheOrder) {
    (void)write_input(41);
    // The returned path is not needed here; the bytes are pushed from input_ straight into
    // DataTrackEncoder::write.
    const auto want = expected();
    struct Case {
        unsigned threads;
        std::uint32_t chunk;
        std::size_t piece;
    };
    // The piece sizes include 1 byte, sizes that are not multiples of a sector (1000, 7777) and
    // one piece larger than the others, so sector edges fall anywhere inside a write.
    for (const Case& c : {Case{1, 4, 1000}, Case{2, 1, 2048}, Case{3, 5, 7777}, Case{4, 256, 100000}, Case{0, 3, 1}}) {
        const std::string out_path = (folder_ / "out.bin").string();
        std::uint64_t reported = 0;
        {
            disc::AtomicOutputFile output(out_path);
            cd::DataTrackEncoder encoder(output, [&](std::uint64_t n) { reported += n; },
                                         cd::PipelineOptions{c.threads, c.chunk});
            // std::min trims the last piece to the bytes that remain, so subspan never runs past
            // input_.
            for (std::size_t at = 0; at < input_.size(); at += c.piece)
                encoder.write(std::span<const std::uint8_t>(input_).subspan(at, std::min(c.piece, input_.size() - at)));
            // sectors_taken counts whole sectors accepted before finish; all 41 must already be
            // counted at this point.
            EXPECT_EQ(encoder.sectors_taken(), 41u);
            // finish comes before commit, so the file is complete when it is published.
            encoder.finish();
            output.commit();
        }
        EXPECT_EQ(reported, 41u) << c.threads << "/" << c.chunk << "/" << c.piece;
        EXPECT_TRUE(read_all(out_path) == want) << c.threads << "/" << c.chunk << "/" << c.piece;
    }
}

// Bytes handed on by where they are, fetched by the encoding threads: pieces that start and end
// anywhere in a sector, next to given bytes or to each other, come out as encoding the stream
// one sector after another gives.
TEST_F(SectorPipeline, DeferredBytesAreFetchedIntoTheirPlaces) {
    (void)write_input(41);
    const auto want = expected();
    // Copies `count` pieces of `piece` bytes each, read from consecutive stream offsets, into
    // memory spaced `stride` bytes apart. Here the bytes come from the test's input vector.
    struct Source final : disc::DeferredBytes {
        explicit Source(const std::vector<std::uint8_t>& data) : bytes(data) {}
        void fetch(std::uint64_t offset, std::uint8_t* first, std::size_t count, std::size_t piece,
                   std::size_t stride) override {
            for (std::size_t i = 0; i < count; ++i)
                std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset + i * piece), piece,
                            first + i * stride);
        }
        // A reference to the fixture's input_, which outlives every encoder in this test.
        const std::vector<std::uint8_t>& bytes;
    };
    const auto source = std::make_shared<Source>(input_);
    struct Case {
        unsigned threads;
        std::uint32_t chunk;
        std::size_t piece; // bytes at a time, given and deferred by turns
        bool deferred_first;
    };
    for (const Case& c : {Case{1, 4, 2048, true}, Case{2, 3, 5000, false}, Case{3, 5, 777, true},
                          Case{2, 256, 100000, true}, Case{0, 2, 4096 * 3, false}}) {
        const std::string out_path = (folder_ / "out.bin").string();
        {
            disc::AtomicOutputFile output(out_path);
            cd::DataTrackEncoder encoder(
                output, [](std::uint64_t) {}, cd::PipelineOptions{c.threads, c.chunk});
            bool defer = c.deferred_first;
            // Given and deferred pieces alternate. Each piece is limited by the case's size, the
            // bytes left and the free space the encoder offers, so no commit exceeds that space.
            // With Case{3, 5, 777, true}, the first 777 bytes are deferred, the next 777 are
            // copied and committed, and so on, so both kinds start and end inside sectors and sit
            // next to each other.
            for (std::size_t at = 0; at < input_.size();) {
                // Asked for before either kind of commit, since its size bounds `count` for
                // deferred pieces too.
                const std::span<std::uint8_t> space = encoder.free_space();
                const std::size_t count = std::min({c.piece, input_.size() - at, space.size()});
                if (defer) {
                    encoder.commit_deferred(source, at, count);
                } else {
                    // Given bytes are copied into the offered space, then commit(count) hands them
                    // on.
                    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(at), count, space.begin());
                    encoder.commit(count);
                }
                defer = !defer;
                at += count;
            }
            EXPECT_EQ(encoder.sectors_taken(), 41u);
            encoder.finish();
            output.commit();
        }
        EXPECT_TRUE(read_all(out_path) == want) << c.threads << "/" << c.chunk << "/" << c.piece;
    }
    // A source that cannot give its bytes stops the encoder with its error.
    struct Failing final : disc::DeferredBytes {
        // Every fetch fails, so the error must come out of commit_deferred or finish with its text
        // unchanged.
        void fetch(std::uint64_t, std::uint8_t*, std::size_t, std::size_t, std::size_t) override {
            throw disc::Error("game.bin: changed");
        }
    };
    // With 3 threads, the fetch runs away from the caller, so the error has to be carried back to
    // the producer's calls.
    for (const unsigned threads : {1u, 3u}) {
        disc::AtomicOutputFile output((folder_ / "out.bin").string());
        cd::DataTrackEncoder encoder(
            output, [](std::uint64_t) {}, cd::PipelineOptions{threads, 2});
        try {
            for (int i = 0; i < 20; ++i) {
                (void)encoder.free_space();
                // 20 deferred sectors with chunk 2 give the encoder enough chunks to meet the
                // failure before finish.
                encoder.commit_deferred(std::make_shared<Failing>(), 0, 2048);
            }
            encoder.finish();
            ADD_FAILURE() << "a failed fetch went unnoticed with " << threads << " threads";
        } catch (const disc::Error& error) {
            EXPECT_STREQ(error.what(), "game.bin: changed");
        }
    }
}

// A stream that stops inside a sector is our own bug, never a short last sector on the disc; and
// a failure while writing reaches the producer.
TEST_F(SectorPipeline, AStreamEndingInsideASectorAndAFailedWriteAreReported) {
    (void)write_input(3);
    // For each thread count, a stream that ends inside a sector and a failed write must both reach
    // the producer.
    for (const unsigned threads : {1u, 3u}) {
        disc::AtomicOutputFile output((folder_ / "out.bin").string());
        cd::DataTrackEncoder encoder(output, [](std::uint64_t) {}, cd::PipelineOptions{threads, 2});
        // Two whole sectors plus 5 bytes of a third, which finish must refuse rather than pad.
        encoder.write(std::span<const std::uint8_t>(input_).first(2 * 2048 + 5));
        EXPECT_THROW(encoder.finish(), disc::Error) << threads << " threads";
    }
    for (const unsigned threads : {1u, 3u}) {
        disc::AtomicOutputFile output((folder_ / "out.bin").string());
        cd::DataTrackEncoder encoder(
            output, [](std::uint64_t) { throw disc::Error("the disc is full"); }, cd::PipelineOptions{threads, 1});
        try {
            // 50 writes of one sector each give the failure time to surface in a later write or in
            // finish.
            for (int i = 0; i < 50; ++i)
                encoder.write(std::span<const std::uint8_t>(input_).first(2048));
            encoder.finish();
            ADD_FAILURE() << "a failed write went unnoticed with " << threads << " threads";
        } catch (const disc::Error& error) {
            EXPECT_STREQ(error.what(), "the disc is full");
        }
    }
}

// Reading from a file: a missing sector names the file, and a failed write reaches the caller,
// whichever thread meets it.
TEST_F(SectorPipeline, AShortInputOrAFailedWriteStopsTheFileEncoder) {
    // The file holds 10 sectors.
    const std::string in_path = write_input(10);
    for (const unsigned threads : {1u, 2u, 3u}) {
        disc::InputFile input(in_path);
        disc::AtomicOutputFile output((folder_ / "out.bin").string());
        try {
            // Asks for 12 sectors of a 10-sector file; the error text must name the file (in.iso)
            // and say it ended early.
            cd::encode_data_track(
                input, 0, 12, output, [](std::uint64_t) {}, cd::PipelineOptions{threads, 4});
            ADD_FAILURE() << "a missing sector went unnoticed with " << threads << " threads";
        } catch (const disc::Error& error) {
            EXPECT_NE(std::string(error.what()).find("in.iso: unexpected end of file"), std::string::npos)
                << error.what();
        }
    }
    for (const unsigned threads : {1u, 2u, 3u}) {
        disc::InputFile input(in_path);
        disc::AtomicOutputFile output((folder_ / "out.bin").string());
        int chunks = 0;
        try {
            // Chunk 1 makes each sector its own chunk, and the callback throws on the second one.
            cd::encode_data_track(
                input, 0, 10, output,
                [&](std::uint64_t) {
                    if (++chunks == 2)
                        throw disc::Error("the disc is full");
                },
                cd::PipelineOptions{threads, 1});
            ADD_FAILURE() << "a failed write went unnoticed with " << threads << " threads";
        } catch (const disc::Error& error) {
            EXPECT_STREQ(error.what(), "the disc is full");
        }
        // The count must stay at 2, so no chunk is reported after the failure on any thread.
        EXPECT_EQ(chunks, 2) << "chunks written after the failure with " << threads << " threads";
    }
}

} // namespace
