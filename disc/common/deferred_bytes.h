// Bytes an image is given by where to find them instead of by value, for the thread that encodes
// them to fetch just before it does: a large file's, read there, so the bytes reach the processor
// that encodes and writes them without passing through another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace disc {

class DeferredBytes {
  public:
    DeferredBytes() = default;
    DeferredBytes(const DeferredBytes&) = delete;
    DeferredBytes& operator=(const DeferredBytes&) = delete;
    virtual ~DeferredBytes() = default;

    // Fills `count` pieces of `piece` bytes with the bytes from `offset` on, piece i at
    // first + i * stride (stride >= piece; what lies between the pieces may be overwritten);
    // throws when they cannot be had. Several threads may fetch different ranges at once.
    virtual void fetch(std::uint64_t offset, std::uint8_t* first, std::size_t count, std::size_t piece,
                       std::size_t stride) = 0;
};

} // namespace disc
