// A write buffer in front of the output file: metadata and file data go out in large chunks,
// and file data is read straight into the buffer (one copy in, one copy out, no more); into the
// sink's own buffer, when it lends one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/deferred_bytes.h"
#include "common/file_io.h"

namespace disc::iso {

// Where the image's bytes go, in order: a file that appears only when complete, or standard output.
class ImageSink {
  public:
    ImageSink() = default;
    ImageSink(const ImageSink&) = delete;
    ImageSink& operator=(const ImageSink&) = delete;
    virtual ~ImageSink() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // A sink that keeps the bytes in a buffer of its own may lend it, so that the image is made
    // in place instead of copied there: room for the next bytes (empty: the sink lends none),
    // of which commit() then takes the first `count`.
    [[nodiscard]] virtual std::span<std::uint8_t> lent_space() { return {}; }
    virtual void commit(std::size_t count) { (void)count; }
    // A sink that lends its buffer may also take the next `count` bytes of the space it lent by
    // where to find them (`source`, from `offset`), to fetch them later on a thread of its own;
    // false: it takes them only by value (the writer fills the space and commits).
    [[nodiscard]] virtual bool defer(const std::shared_ptr<DeferredBytes>& source, std::uint64_t offset,
                                     std::size_t count) {
        (void)source;
        (void)offset;
        (void)count;
        return false;
    }
};

class FileSink final : public ImageSink {
  public:
    explicit FileSink(AtomicOutputFile& file) : file_(file) {}
    void write(std::span<const std::uint8_t> bytes) override { file_.write(bytes); }

  private:
    AtomicOutputFile& file_;
};

class ImageOutput {
  public:
    // 256 KiB: measured faster than 1 MiB for copying from the page cache, because the
    // buffer stays in the processor's cache between the read and the write.
    static constexpr std::size_t kDefaultCapacity = std::size_t{1} << 18;

    explicit ImageOutput(ImageSink& sink, std::size_t capacity = kDefaultCapacity);
    ImageOutput(const ImageOutput&) = delete;
    ImageOutput& operator=(const ImageOutput&) = delete;

    void write(std::span<const std::uint8_t> bytes);
    void write_zeros(std::uint64_t count);
    void pad_to_sector();
    // Free space at the end of the buffer (flushing first when it is full); after filling
    // some of it, commit() counts those bytes as written.
    [[nodiscard]] std::span<std::uint8_t> free_space();
    void commit(std::size_t count);
    // In place of commit(), where the sink takes them so (ImageSink::defer): the next `count`
    // bytes of the free space are `source`'s from `offset`. False: fill the space and commit().
    [[nodiscard]] bool defer(const std::shared_ptr<DeferredBytes>& source, std::uint64_t offset,
                             std::size_t count);
    void flush();
    [[nodiscard]] std::uint64_t position() const { return flushed_ + used_; }
    // Whether the image is made in the sink's own buffer.
    [[nodiscard]] bool sink_lends() const { return sink_lends_; }

  private:
    ImageSink& sink_;
    const bool sink_lends_;
    std::vector<std::uint8_t> buffer_;
    std::size_t used_ = 0;
    std::uint64_t flushed_ = 0;
};

} // namespace disc::iso
