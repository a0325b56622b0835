#include "cd/sector_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "cd/cd_layout.h"
#include "cd/mode2_sector.h"

namespace cd {

namespace {

class OrderedEncoder {
  public:
    OrderedEncoder(disc::InputFile& input, std::uint64_t sectors, disc::AtomicOutputFile& output,
                   const std::function<void(std::uint64_t)>& written, std::uint32_t chunk_sectors)
        : input_(input), output_(output), written_(written), sectors_(sectors), chunk_sectors_(chunk_sectors),
          chunks_((sectors + chunk_sectors - 1) / chunk_sectors) {}

    // One worker: read the next chunk (reads stay sequential), encode it, then wait for
    // its turn to write so the output keeps the ISO's order.
    void work() noexcept {
        try {
            std::vector<std::uint8_t> in(std::size_t{chunk_sectors_} * kIsoSectorSize);
            std::vector<std::uint8_t> out(std::size_t{chunk_sectors_} * kMode2SectorSize);
            Mode2Form1Encoder encoder;
            for (;;) {
                std::uint64_t chunk = 0;
                std::size_t count = 0;
                {
                    const std::lock_guard lock(read_mutex_);
                    if (failed() || next_read_ == chunks_)
                        return;
                    chunk = next_read_++;
                    count = static_cast<std::size_t>(
                        std::min<std::uint64_t>(chunk_sectors_, sectors_ - chunk * chunk_sectors_));
                    input_.read_exact(std::span<std::uint8_t>(in.data(), count * kIsoSectorSize));
                }
                for (std::size_t i = 0; i < count; ++i)
                    encoder.encode(std::span<const std::uint8_t, kIsoSectorSize>(
                                       in.data() + i * kIsoSectorSize, kIsoSectorSize),
                                   std::span<std::uint8_t, kMode2SectorSize>(
                                       out.data() + i * kMode2SectorSize, kMode2SectorSize));
                std::unique_lock lock(write_mutex_);
                turn_.wait(lock, [&] { return next_write_ == chunk || failed(); });
                if (failed())
                    return;
                output_.write(std::span<const std::uint8_t>(out.data(), count * kMode2SectorSize));
                written_(count);
                ++next_write_;
                turn_.notify_all();
            }
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void rethrow_failure() {
        const std::lock_guard lock(write_mutex_);
        if (failure_)
            std::rethrow_exception(failure_);
    }

  private:
    [[nodiscard]] bool failed() const { return has_failed_.load(); }

    void fail(std::exception_ptr error) {
        {
            const std::lock_guard lock(write_mutex_);
            if (!failure_)
                failure_ = std::move(error);
            has_failed_ = true;
        }
        turn_.notify_all();
    }

    disc::InputFile& input_;
    disc::AtomicOutputFile& output_;
    const std::function<void(std::uint64_t)>& written_;
    const std::uint64_t sectors_;
    const std::uint32_t chunk_sectors_;
    const std::uint64_t chunks_;

    std::mutex read_mutex_;
    std::uint64_t next_read_ = 0;
    std::mutex write_mutex_;
    std::condition_variable turn_;
    std::uint64_t next_write_ = 0;
    std::exception_ptr failure_;
    std::atomic<bool> has_failed_{false};
};

} // namespace

void encode_data_track(disc::InputFile& input, std::uint64_t sectors, disc::AtomicOutputFile& output,
                       const std::function<void(std::uint64_t)>& written, PipelineOptions options) {
    if (sectors == 0)
        return;
    const std::uint32_t chunk_sectors = std::max<std::uint32_t>(1, options.chunk_sectors);
    unsigned threads = options.threads;
    if (threads == 0)
        threads = std::clamp(std::thread::hardware_concurrency() + 1, 2u, 8u);
    threads = static_cast<unsigned>(
        std::min<std::uint64_t>(threads, (sectors + chunk_sectors - 1) / chunk_sectors));

    OrderedEncoder encoder(input, sectors, output, written, chunk_sectors);
    if (threads <= 1) {
        encoder.work(); // on this thread: no other is ever started
    } else {
        std::vector<std::jthread> workers;
        workers.reserve(threads);
        for (unsigned i = 0; i < threads; ++i)
            workers.emplace_back([&encoder] { encoder.work(); });
    }
    encoder.rethrow_failure();
}

} // namespace cd
