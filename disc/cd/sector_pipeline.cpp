#include "cd/sector_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "cd/cd_layout.h"
#include "cd/mode2_sector.h"
#include "common/error.h"

namespace cd {

namespace {

// Room that is written before it is read, left as the allocator gives it: a page no byte is
// written to is never touched (a large allocation's pages cost only when first touched).
class Room {
  public:
    Room() = default;
    explicit Room(std::size_t size)
        : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(size)), size_(size) {}
    [[nodiscard]] std::uint8_t* data() { return bytes_.get(); }
    [[nodiscard]] const std::uint8_t* data() const { return bytes_.get(); }
    [[nodiscard]] std::span<std::uint8_t> span() { return {bytes_.get(), size_}; }

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

// Bytes of a chunk that its worker fetches before encoding it.
struct DeferredRange {
    std::shared_ptr<disc::DeferredBytes> source;
    std::uint64_t offset = 0; // in the source
    std::size_t at = 0;       // in the chunk
    std::size_t count = 0;
};

// One chunk of user data on its way: filled by the producer, encoded and written by a worker.
struct Chunk {
    Room data;
    std::size_t used = 0;
    std::uint64_t index = 0; // its place in the output
    std::vector<DeferredRange> deferred; // in order
};

// Where user data byte `at` of a chunk lies among its encoded sectors.
std::uint8_t* in_sectors(Room& sectors, std::size_t at) {
    return sectors.data() + at / kIsoSectorSize * kMode2SectorSize + kMode2UserDataOffset +
           at % kIsoSectorSize;
}

// Copies user data bytes [from, to) of the chunk into their places in `sectors`.
void copy_into_sectors(const Chunk& chunk, std::size_t from, std::size_t to, Room& sectors) {
    while (from < to) {
        const std::size_t count = std::min(to - from, kIsoSectorSize - from % kIsoSectorSize);
        std::copy_n(chunk.data.data() + from, count, in_sectors(sectors, from));
        from += count;
    }
}

// Fetches a deferred range straight into its places in `sectors`: whole sectors in one go, a
// piece of one before and after them where the range starts or ends inside one.
void fetch_into_sectors(const DeferredRange& range, Room& sectors) {
    std::uint64_t offset = range.offset;
    std::size_t at = range.at;
    const std::size_t end = range.at + range.count;
    while (at < end) {
        const std::size_t within = at % kIsoSectorSize;
        const std::size_t whole = within == 0 ? (end - at) / kIsoSectorSize : 0;
        const std::size_t count =
            whole != 0 ? whole * kIsoSectorSize : std::min(end - at, kIsoSectorSize - within);
        if (whole != 0)
            range.source->fetch(offset, in_sectors(sectors, at), whole, kIsoSectorSize, kMode2SectorSize);
        else
            range.source->fetch(offset, in_sectors(sectors, at), 1, count, count);
        offset += count;
        at += count;
    }
}

// The threads asked for, or one a processor (at least `fewest`, at most eight).
unsigned chosen_threads(unsigned threads, unsigned fewest) {
    return threads != 0 ? threads : std::clamp(std::thread::hardware_concurrency(), fewest, 8u);
}

} // namespace

// The producer fills a chunk; a full one goes to the workers, which encode chunks side by side
// and take turns to write them in order. With one thread the chunk is encoded and written at once.
class DataTrackEncoder::Workers {
  public:
    Workers(disc::AtomicOutputFile& output, std::function<void(std::uint64_t)> written, PipelineOptions options)
        : output_(output), written_(std::move(written)),
          chunk_bytes_(std::size_t{std::max<std::uint32_t>(1, options.chunk_sectors)} * kIsoSectorSize) {
        // At least two: the producer has little to do besides, as the large files' bytes are
        // fetched by the encoding threads themselves.
        const unsigned threads = chosen_threads(options.threads, 2);
        current_ = new_chunk();
        if (threads <= 1) {
            inline_out_ = Room(chunk_bytes_ / kIsoSectorSize * kMode2SectorSize);
            return;
        }
        for (unsigned i = 0; i < threads + 1; ++i)
            free_.push_back(new_chunk());
        threads_.reserve(threads);
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this] { work(); });
    }

    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    ~Workers() {
        if (!threads_.empty())
            fail(nullptr); // abandoned: stop without writing more
        threads_.clear();
    }

    std::span<std::uint8_t> free_space() {
        if (current_->used == chunk_bytes_)
            hand_on();
        return current_->data.span().subspan(current_->used);
    }

    void commit(std::size_t count) { current_->used += count; }

    void commit_deferred(std::shared_ptr<disc::DeferredBytes> source, std::uint64_t offset,
                         std::size_t count) {
        if (count > chunk_bytes_ - current_->used)
            throw disc::Error("internal error: deferred bytes past the end of the encoder's buffer");
        current_->deferred.push_back({std::move(source), offset, current_->used, count});
        current_->used += count;
    }

    void finish() {
        if (current_->used % kIsoSectorSize != 0)
            throw disc::Error("internal error: a data track that ends inside a sector");
        hand_on();
        if (threads_.empty())
            return;
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        threads_.clear();
        rethrow_failure();
    }

  private:
    [[nodiscard]] std::unique_ptr<Chunk> new_chunk() const {
        auto chunk = std::make_unique<Chunk>();
        chunk->data = Room(chunk_bytes_);
        return chunk;
    }

    [[nodiscard]] bool failed() const { return has_failed_.load(); }

    void rethrow_failure() {
        const std::lock_guard lock(mutex_);
        if (failure_)
            std::rethrow_exception(failure_);
    }

    // Encodes the chunk's sectors into `out`. A chunk with deferred ranges is put together in
    // `out` first (the bytes given copied, the deferred ones fetched there: this thread's own
    // buffer, already in its processor's cache), and each sector encoded where it lies.
    void encode(Chunk& chunk, Room& out, Mode2Form1Encoder& encoder) const {
        const std::size_t count = chunk.used / kIsoSectorSize;
        if (!chunk.deferred.empty()) {
            std::size_t given_from = 0;
            for (const DeferredRange& range : chunk.deferred) {
                copy_into_sectors(chunk, given_from, range.at, out);
                fetch_into_sectors(range, out);
                given_from = range.at + range.count;
            }
            copy_into_sectors(chunk, given_from, chunk.used, out);
            chunk.deferred.clear(); // the sources may go
            for (std::size_t i = 0; i < count; ++i)
                encoder.encode_in_place(std::span<std::uint8_t, kMode2SectorSize>(
                    out.data() + i * kMode2SectorSize, kMode2SectorSize));
            return;
        }
        for (std::size_t i = 0; i < count; ++i)
            encoder.encode(
                std::span<const std::uint8_t, kIsoSectorSize>(chunk.data.data() + i * kIsoSectorSize, kIsoSectorSize),
                std::span<std::uint8_t, kMode2SectorSize>(out.data() + i * kMode2SectorSize, kMode2SectorSize));
    }

    // The filled chunk goes on (or, on one thread, is written now); an empty one takes its place.
    void hand_on() {
        if (current_->used == 0)
            return;
        if (threads_.empty()) {
            encode(*current_, inline_out_, inline_encoder_);
            const std::size_t count = current_->used / kIsoSectorSize;
            output_.write(std::span<const std::uint8_t>(inline_out_.data(), count * kMode2SectorSize));
            written_(count);
            current_->used = 0;
            return;
        }
        current_->index = next_index_++;
        {
            const std::lock_guard lock(mutex_);
            pending_.push_back(std::move(current_));
        }
        work_ready_.notify_one();
        std::unique_lock lock(mutex_);
        free_ready_.wait(lock, [&] { return !free_.empty() || failed(); });
        if (failed()) {
            lock.unlock();
            rethrow_failure();
            throw disc::Error("internal error: the sector encoder stopped");
        }
        current_ = std::move(free_.back());
        free_.pop_back();
    }

    void work() noexcept {
        try {
            Room out(chunk_bytes_ / kIsoSectorSize * kMode2SectorSize);
            Mode2Form1Encoder encoder;
            for (;;) {
                std::unique_ptr<Chunk> chunk;
                {
                    std::unique_lock lock(mutex_);
                    work_ready_.wait(lock, [&] { return !pending_.empty() || stopping_ || failed(); });
                    if (failed() || pending_.empty())
                        return;
                    chunk = std::move(pending_.front());
                    pending_.pop_front();
                }
                encode(*chunk, out, encoder);
                const std::size_t count = chunk->used / kIsoSectorSize;
                {
                    std::unique_lock lock(write_mutex_);
                    turn_.wait(lock, [&] { return next_write_ == chunk->index || failed(); });
                    if (failed())
                        return;
                    output_.write(std::span<const std::uint8_t>(out.data(), count * kMode2SectorSize));
                    written_(count);
                    ++next_write_;
                }
                turn_.notify_all();
                chunk->used = 0;
                {
                    const std::lock_guard lock(mutex_);
                    free_.push_back(std::move(chunk));
                }
                free_ready_.notify_one();
            }
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void fail(std::exception_ptr error) {
        {
            const std::lock_guard lock(mutex_);
            if (!failure_)
                failure_ = std::move(error);
            has_failed_ = true;
        }
        { const std::lock_guard lock(write_mutex_); }
        work_ready_.notify_all();
        free_ready_.notify_all();
        turn_.notify_all();
    }

    disc::AtomicOutputFile& output_;
    const std::function<void(std::uint64_t)> written_;
    const std::size_t chunk_bytes_;
    std::unique_ptr<Chunk> current_;
    std::uint64_t next_index_ = 0;
    // One thread: the encoded chunk and the encoder's scratch.
    Room inline_out_;
    Mode2Form1Encoder inline_encoder_;

    std::mutex mutex_; // pending_, free_, stopping_, failure_
    std::condition_variable work_ready_;
    std::condition_variable free_ready_;
    std::deque<std::unique_ptr<Chunk>> pending_;
    std::vector<std::unique_ptr<Chunk>> free_;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::atomic<bool> has_failed_{false};

    std::mutex write_mutex_;
    std::condition_variable turn_;
    std::uint64_t next_write_ = 0;

    std::vector<std::jthread> threads_; // last: joined before the rest goes
};

DataTrackEncoder::DataTrackEncoder(disc::AtomicOutputFile& output, std::function<void(std::uint64_t)> written,
                                   PipelineOptions options)
    : workers_(std::make_unique<Workers>(output, std::move(written), options)) {}

DataTrackEncoder::~DataTrackEncoder() = default;

void DataTrackEncoder::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::span<std::uint8_t> space = workers_->free_space();
        const std::size_t count = std::min(space.size(), bytes.size());
        std::copy_n(bytes.begin(), count, space.begin());
        commit(count);
        bytes = bytes.subspan(count);
    }
}

std::span<std::uint8_t> DataTrackEncoder::free_space() { return workers_->free_space(); }

void DataTrackEncoder::commit(std::size_t count) {
    workers_->commit(count);
    taken_bytes_ += count;
}

void DataTrackEncoder::commit_deferred(std::shared_ptr<disc::DeferredBytes> source, std::uint64_t offset,
                                       std::size_t count) {
    workers_->commit_deferred(std::move(source), offset, count);
    taken_bytes_ += count;
}

void DataTrackEncoder::finish() { workers_->finish(); }

namespace {

// The threads of encode_data_track: each takes the next chunk, reads, encodes and writes it, the
// writes taking turns in the chunks' order.
class FileTrackEncoder {
  public:
    FileTrackEncoder(disc::InputFile& input, std::uint64_t offset, std::uint64_t sectors,
                     disc::AtomicOutputFile& output, const std::function<void(std::uint64_t)>& written,
                     std::uint32_t chunk_sectors)
        : input_(input), offset_(offset), sectors_(sectors), output_(output), written_(written),
          chunk_sectors_(chunk_sectors), chunks_((sectors + chunk_sectors - 1) / chunk_sectors) {}

    // On at most one thread a chunk.
    void run(unsigned threads) {
        threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, chunks_));
        if (threads <= 1) {
            work();
            return;
        }
        {
            std::vector<std::jthread> workers;
            workers.reserve(threads);
            for (unsigned i = 0; i < threads; ++i)
                workers.emplace_back([this] {
                    try {
                        work();
                    } catch (...) {
                        fail(std::current_exception());
                    }
                });
        }
        if (failure_)
            std::rethrow_exception(failure_);
    }

  private:
    void work() {
        Room sectors(std::size_t{chunk_sectors_} * kMode2SectorSize);
        const Mode2Form1Encoder encoder;
        for (;;) {
            const std::uint64_t chunk = next_chunk_.fetch_add(1);
            if (chunk >= chunks_ || failed_.load())
                return;
            const std::uint64_t first = chunk * chunk_sectors_;
            const auto count =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk_sectors_, sectors_ - first));
            input_.read_exact_pieces_at(offset_ + first * kIsoSectorSize,
                                        sectors.data() + kMode2UserDataOffset, count, kIsoSectorSize,
                                        kMode2SectorSize);
            for (std::size_t i = 0; i < count; ++i)
                encoder.encode_in_place(std::span<std::uint8_t, kMode2SectorSize>(
                    sectors.data() + i * kMode2SectorSize, kMode2SectorSize));
            std::unique_lock lock(mutex_);
            turn_.wait(lock, [&] { return next_write_ == chunk || failed_.load(); });
            if (failed_.load())
                return;
            output_.write(std::span<const std::uint8_t>(sectors.data(), count * kMode2SectorSize));
            written_(count);
            ++next_write_;
            lock.unlock();
            turn_.notify_all();
        }
    }

    void fail(std::exception_ptr error) {
        {
            const std::lock_guard lock(mutex_);
            if (!failure_)
                failure_ = std::move(error);
            failed_ = true;
        }
        turn_.notify_all();
    }

    disc::InputFile& input_;
    const std::uint64_t offset_;
    const std::uint64_t sectors_;
    disc::AtomicOutputFile& output_;
    const std::function<void(std::uint64_t)>& written_;
    const std::uint32_t chunk_sectors_;
    const std::uint64_t chunks_;

    std::atomic<std::uint64_t> next_chunk_{0};
    std::atomic<bool> failed_{false};
    std::mutex mutex_; // next_write_, failure_; held while writing
    std::condition_variable turn_;
    std::uint64_t next_write_ = 0;
    std::exception_ptr failure_;
};

} // namespace

void encode_data_track(disc::InputFile& input, std::uint64_t offset, std::uint64_t sectors,
                       disc::AtomicOutputFile& output, const std::function<void(std::uint64_t)>& written,
                       PipelineOptions options) {
    if (sectors == 0)
        return;
    const std::uint32_t chunk_sectors = std::max<std::uint32_t>(1, options.chunk_sectors);
    FileTrackEncoder(input, offset, sectors, output, written, chunk_sectors)
        .run(chosen_threads(options.threads, 1));
}

} // namespace cd
