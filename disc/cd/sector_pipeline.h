// Encodes 2048-byte ISO sectors into mode 2 form 1 sectors on several threads, written in
// order; memory stays at a few chunks per thread whatever the track's size. The sectors come
// in as a stream (DataTrackEncoder), from whatever makes them: an ISO file, or the ISO builder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "common/deferred_bytes.h"
#include "common/file_io.h"

namespace cd {

struct PipelineOptions {
    // 0: one a processor (for a stream, at least two, so that making the sectors overlaps
    // encoding and writing them); 1: all on the calling thread, none started.
    unsigned threads = 0;
    std::uint32_t chunk_sectors = 256; // sectors encoded and written at a time
};

// Takes a data track's user data in order, in pieces of any size, and appends the encoded
// sectors to `output`; `written(n)` is called, in order, after each chunk of n sectors is written.
class DataTrackEncoder {
  public:
    DataTrackEncoder(disc::AtomicOutputFile& output, std::function<void(std::uint64_t)> written,
                     PipelineOptions options = {});
    DataTrackEncoder(const DataTrackEncoder&) = delete;
    DataTrackEncoder& operator=(const DataTrackEncoder&) = delete;
    // Without finish(): the workers stop, and what was not written yet is dropped.
    ~DataTrackEncoder();

    void write(std::span<const std::uint8_t> bytes);
    // Room for the next bytes (a whole chunk is handed on first when it is full): fill some of
    // it, then commit() that many. Lets a reader read straight into the encoder's buffer.
    [[nodiscard]] std::span<std::uint8_t> free_space();
    void commit(std::size_t count);
    // The next `count` bytes (at most free_space().size(), which must be asked first) are
    // `source`'s from `offset`: the thread that encodes them fetches them first.
    void commit_deferred(std::shared_ptr<disc::DeferredBytes> source, std::uint64_t offset,
                         std::size_t count);
    // Encodes and writes what is left; the bytes given must make whole sectors. Throws the
    // first failure of any worker (as does any call after one).
    void finish();
    [[nodiscard]] std::uint64_t sectors_taken() const { return taken_bytes_ / 2048; }

  private:
    class Workers;
    std::unique_ptr<Workers> workers_;
    std::uint64_t taken_bytes_ = 0;
};

// Reads `sectors` ISO sectors from `offset` in the input and appends their encoded form to
// `output`; `written(n)` is called, in order, after each chunk of n sectors. Each thread reads,
// encodes and writes chunks of its own, the user data read straight into its place in the encoded
// sectors: nothing is copied, nor handed from one processor to another. The input's position
// afterwards is unspecified.
void encode_data_track(disc::InputFile& input, std::uint64_t offset, std::uint64_t sectors,
                       disc::AtomicOutputFile& output, const std::function<void(std::uint64_t)>& written,
                       PipelineOptions options = {});

} // namespace cd
