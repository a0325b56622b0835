// Streams the ISO's sectors into mode 2 form 1 sectors on several threads, written in
// order; memory stays at a few chunks per thread whatever the image's size.
#pragma once

#include <cstdint>
#include <functional>

#include "common/file_io.h"

namespace cd {

struct PipelineOptions {
    // 0: one more than the processors, so reading and writing overlap encoding; 1: all on the
    // calling thread, none started.
    unsigned threads = 0;
    std::uint32_t chunk_sectors = 256; // sectors read, encoded and written at a time
};

// Reads `sectors` ISO sectors from the input's current position and appends their
// encoded form to `output`; `written(n)` is called, in order, after each chunk of n sectors.
void encode_data_track(disc::InputFile& input, std::uint64_t sectors, disc::AtomicOutputFile& output,
                       const std::function<void(std::uint64_t)>& written, PipelineOptions options = {});

} // namespace cd
