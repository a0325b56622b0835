/*
 * Reader threads claim files in copying order, read the small ones whole and check them against
 * the scan, and park each result in a queue slot counted from the writer's next file. The writer's
 * next() takes results strictly in order, waking only when a batch is ready, and reports progress
 * in file bytes through next() or copied(). A reader stops before any file ending more than the
 * window past the writer's position, and resumes once the writer has taken half the window. A
 * failed read stops new reads, and its error is rethrown on the writer's thread when that file's
 * turn comes.
 */
#include "file_read_ahead.h"

#include <algorithm>

#include "common/error.h"

namespace disc::iso {

namespace {

// The writer is not woken for fewer entries unless all files are ready, reading has stopped or a
// reader is waiting for it.
constexpr std::size_t kBatch = 32; // entries the writer waits for when it has caught up
constexpr unsigned kMostReaders = 4;

} // namespace

FileStamp scanned_stamp(const SourceNode& node) {
    return {node.size, node.modified, node.modified_nanoseconds};
}

Error changed_file_error(const std::string& path) {
    return file_error(path, "changed while the image was being made; run again when it is final");
}

void refuse_if_changed(const SourceNode& node, const FileStamp& now) {
    if (now != scanned_stamp(node))
        throw changed_file_error(node.path);
}

FileReadAhead::FileReadAhead(std::span<const SourceNode* const> files, std::uint64_t window, unsigned readers)
    : files_(files), window_(window) {
    std::uint64_t end = 0;
    ends_.reserve(files.size());
    for (const SourceNode* node : files)
        ends_.push_back(end += node->size);
    if (readers == 0)
        readers = std::clamp(std::thread::hardware_concurrency(), 1u, kMostReaders);
    threads_.reserve(readers);
    // Threads start only after ends_ is filled, since they read it at once.
    for (unsigned i = 0; i < readers; ++i)
        threads_.emplace_back([this] { read_files(); });
}

FileReadAhead::~FileReadAhead() {
    // Waiting readers wake and return; one reading a file finishes it first, and threads_,
    // destroyed before the other members, joins them all.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    progressed_.notify_all();
}

bool FileReadAhead::taken_ahead(const SourceNode& node) {
    // Files with content made by the program, or larger than 256 KiB, are left to the writer.
    return !node.content && node.size <= kLargestFileAhead;
}

FileReadAhead::Entry FileReadAhead::read_file(const SourceNode& node) const {
    Entry entry;
    entry.ready = true;
    // Files not read ahead get an empty entry that is still ready, so the writer can pass them in
    // order.
    if (!taken_ahead(node))
        return entry;
    entry.read = true;
    try {
        InputFile input(node.path, path_to_open(node), InputFile::ScannedAsFile{});
        // The file is checked when opened and again after reading; reaching end of file before the
        // scanned size means it shrank, which also counts as changed.
        refuse_if_changed(node, input.opened_stamp());
        entry.bytes.resize(static_cast<std::size_t>(node.size));
        std::span<std::uint8_t> left(entry.bytes);
        while (!left.empty()) {
            const std::size_t got = input.read_some(left);
            if (got == 0)
                throw changed_file_error(node.path);
            left = left.subspan(got);
        }
        refuse_if_changed(node, input.stamp());
    } catch (...) {
        // The error is kept for the writer, which rethrows it when it takes this file.
        entry.error = std::current_exception();
    }
    return entry;
}

// Waits until file `index` lies within the window; once the window is full, until the writer
// has taken half of it.
void FileReadAhead::wait_for_writer(std::unique_lock<std::mutex>& lock, std::size_t index) {
    const std::uint64_t end = ends_[index];
    if (stopping_ || end <= writer_position_ + window_)
        return;
    // With an 8 MiB window, a file ending at 10 MiB while the writer is at 1 MiB waits, as 10 > 1
    // + 8, until the writer reaches 10 - 4 = 6 MiB.
    const std::uint64_t resume_at = end - window_ / 2;
    resume_points_.push_back(resume_at);
    // Without this, a writer waiting for a full batch and readers waiting for the writer would
    // wait on each other.
    if (writer_waiting_)
        ready_.notify_one(); // it takes what there is
    progressed_.wait(lock, [&] { return stopping_ || writer_position_ >= resume_at; });
    // Several readers may wait for the same position; this removes one of them.
    resume_points_.erase(std::find(resume_points_.begin(), resume_points_.end(), resume_at));
}

// With the lock held: whether the writer, waiting for entries, should take what is ready.
bool FileReadAhead::writer_may_go_on() const {
    if (ready_up_to_ == first_entry_)
        return false;
    return ready_up_to_ - first_entry_ >= kBatch || ready_up_to_ == files_.size() || reading_stopped_ ||
           !resume_points_.empty();
}

void FileReadAhead::read_files() noexcept {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_ || reading_stopped_ || next_to_read_ == files_.size())
            return;
        const std::size_t index = next_to_read_++;
        const SourceNode& node = *files_[index];
        // Files the writer reads itself cost the readers nothing, so they pass without waiting.
        if (taken_ahead(node)) {
            wait_for_writer(lock, index);
            if (stopping_)
                return;
        }
        lock.unlock();
        Entry entry = read_file(node);
        lock.lock();
        if (entry.error)
            reading_stopped_ = true;
        // index is never below first_entry_, since the writer takes only ready entries; slots a
        // slower reader has yet to fill stay default, not ready, and ready_up_to_ stops at the
        // first of them.
        const std::size_t slot = index - first_entry_;
        if (entries_.size() <= slot)
            entries_.resize(slot + 1);
        entries_[slot] = std::move(entry);
        while (ready_up_to_ - first_entry_ < entries_.size() && entries_[ready_up_to_ - first_entry_].ready)
            ++ready_up_to_;
        if (writer_waiting_ && writer_may_go_on())
            ready_.notify_one();
    }
}

const std::vector<std::uint8_t>* FileReadAhead::next() {
    {
        std::unique_lock lock(mutex_);
        if (first_entry_ == files_.size())
            throw Error("internal error: more files taken than were read ahead");
        // The writer waits only when nothing is ready; otherwise it takes the front entry at once.
        if (ready_up_to_ == first_entry_) {
            writer_waiting_ = true;
            ready_.wait(lock, [&] { return writer_may_go_on(); });
            writer_waiting_ = false;
        }
        // current_ keeps the bytes alive until the next call; a file read ahead counts as taken
        // here, so readers can move on before it is written.
        current_ = std::move(entries_.front());
        entries_.pop_front();
        ++first_entry_;
        if (current_.read)
            advance(current_.bytes.size());
    }
    // Rethrown after the lock is released.
    if (current_.error)
        std::rethrow_exception(current_.error);
    return current_.read ? &current_.bytes : nullptr;
}

void FileReadAhead::copied(std::uint64_t bytes) {
    const std::lock_guard lock(mutex_);
    advance(bytes);
}

// With the lock held.
void FileReadAhead::advance(std::uint64_t bytes) {
    writer_position_ += bytes;
    // Readers are woken only once the nearest resume point is reached, not for each file.
    if (!resume_points_.empty() &&
        writer_position_ >= *std::min_element(resume_points_.begin(), resume_points_.end()))
        progressed_.notify_all();
}

} // namespace disc::iso
