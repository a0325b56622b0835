// Reads the small files of an image ahead of the writer, on threads of their own: for a folder of
// many small files, opening, checking and reading each one costs more in system calls than
// copying its bytes, and the threads do that side by side while the writer writes. They stay a
// bounded number of bytes ahead of the writer, so a file is read at most that long before its turn.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "common/error.h"
#include "common/file_io.h"
#include "source_tree.h"

namespace disc::iso {

// What the scan saw of a file: its size and time.
[[nodiscard]] FileStamp scanned_stamp(const SourceNode& node);
// "path: changed while the image was being made; ...": a file that is not what the scan saw.
[[nodiscard]] Error changed_file_error(const std::string& path);
// Throws changed_file_error when `now` is not what the scan saw.
void refuse_if_changed(const SourceNode& node, const FileStamp& now);

class FileReadAhead {
  public:
    static constexpr std::uint64_t kLargestFileAhead = std::uint64_t{1}
                                                       << 18; // larger ones: the writer reads them
    static constexpr std::uint64_t kDefaultWindow = std::uint64_t{8} << 20;

    // `files`: every file of the image with data, in the order the writer copies them (they must
    // outlive this object). `readers`: 0 for one a processor (at most four).
    explicit FileReadAhead(std::span<const SourceNode* const> files, std::uint64_t window = kDefaultWindow,
                           unsigned readers = 0);
    FileReadAhead(const FileReadAhead&) = delete;
    FileReadAhead& operator=(const FileReadAhead&) = delete;
    ~FileReadAhead(); // stops the threads, whatever they were doing

    // Called once for each file, in order. Read ahead: its bytes, checked to be the file the scan
    // saw, valid until the next call. Otherwise (a large file, or one made by the program) null:
    // the caller copies it and reports its bytes with copied(). Throws the error reading it met.
    [[nodiscard]] const std::vector<std::uint8_t>* next();
    void copied(std::uint64_t bytes);

  private:
    struct Entry {
        bool ready = false;
        bool read = false; // false: the caller reads the file
        std::vector<std::uint8_t> bytes;
        std::exception_ptr error;
    };

    void read_files() noexcept;
    [[nodiscard]] Entry read_file(const SourceNode& node) const;
    void wait_for_writer(std::unique_lock<std::mutex>& lock, std::size_t index);
    void advance(std::uint64_t bytes);
    [[nodiscard]] bool writer_may_go_on() const;
    [[nodiscard]] static bool taken_ahead(const SourceNode& node);

    const std::span<const SourceNode* const> files_;
    const std::uint64_t window_;
    std::vector<std::uint64_t> ends_; // where each file ends, counted in file bytes from the first

    std::mutex mutex_;
    std::condition_variable progressed_; // the writer moved on, or stop
    std::condition_variable ready_;      // entries are ready for the writer
    std::deque<Entry> entries_;          // files first_entry_, first_entry_ + 1, ...
    std::size_t first_entry_ = 0;        // the file the writer takes next
    std::size_t ready_up_to_ = 0;        // every file before this one is ready
    std::size_t next_to_read_ = 0;       // the file the next free reader takes on
    Entry current_;
    std::uint64_t writer_position_ = 0; // file bytes the writer has taken
    // Both sides sleep until there is a batch of work for them, not a file at a time: a wake-up
    // for each small file would cost more than reading it.
    std::vector<std::uint64_t> resume_points_; // writer positions the waiting readers wait for
    bool writer_waiting_ = false;
    bool reading_stopped_ = false; // a file could not be read: no more are begun
    bool stopping_ = false;
    std::vector<std::jthread> threads_; // last: started once the rest is ready, joined before it goes
};

} // namespace disc::iso
