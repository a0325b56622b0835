/*
 * Feeds the image's bytes to an ImageSink in one of two modes chosen at construction. In the first
 * it fills its own vector and hands it to sink.write when full. In the second it writes straight
 * into space the sink lends, committing each chunk there. position() is flushed_ plus used_. In
 * lending mode used_ stays 0 and flushed_ grows with each commit or defer.
 */
#include "image_output.h"

#include <algorithm>

#include "iso_constants.h"

namespace disc::iso {

ImageOutput::ImageOutput(ImageSink& sink, std::size_t capacity)
    : sink_(sink), sink_lends_(!sink.lent_space().empty()), buffer_(sink_lends_ ? 0 : capacity) {}

void ImageOutput::write(std::span<const std::uint8_t> bytes) {
    // Copies in chunks, since the free space may be smaller than the input.
    while (!bytes.empty()) {
        const std::span<std::uint8_t> space = free_space();
        const std::size_t count = std::min(space.size(), bytes.size());
        std::copy_n(bytes.begin(), count, space.begin());
        commit(count);
        bytes = bytes.subspan(count);
    }
}

void ImageOutput::write_zeros(std::uint64_t count) {
    while (count > 0) {
        const std::span<std::uint8_t> space = free_space();
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(space.size(), count));
        std::fill_n(space.begin(), chunk, std::uint8_t{0});
        commit(chunk);
        count -= chunk;
    }
}

void ImageOutput::pad_to_sector() {
    // With remainder r it writes one sector's size minus r zeros; at a boundary it writes nothing.
    const std::uint64_t remainder = position() % kSectorSize;
    if (remainder != 0)
        write_zeros(kSectorSize - remainder);
}

std::span<std::uint8_t> ImageOutput::free_space() {
    if (sink_lends_)
        return sink_.lent_space();
    // A full buffer is flushed first, so the returned span starts at used_ with room in it.
    if (used_ == buffer_.size())
        flush();
    return std::span<std::uint8_t>(buffer_).subspan(used_);
}

void ImageOutput::commit(std::size_t count) {
    if (sink_lends_) {
        sink_.commit(count);
        flushed_ += count;
        return;
    }
    used_ += count;
}

bool ImageOutput::defer(const std::shared_ptr<DeferredBytes>& source, std::uint64_t offset,
                        std::size_t count) {
    // Only a lending sink can take bytes by reference; otherwise the caller copies and commits.
    if (!sink_lends_ || !sink_.defer(source, offset, count))
        return false;
    flushed_ += count;
    return true;
}

void ImageOutput::flush() {
    if (used_ == 0)
        return;
    sink_.write(std::span<const std::uint8_t>(buffer_.data(), used_));
    flushed_ += used_;
    used_ = 0;
}

} // namespace disc::iso
