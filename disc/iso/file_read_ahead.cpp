#include "file_read_ahead.h"

#include "common/error.h"

namespace disc::iso {

void refuse_if_changed(const SourceNode& node, const FileStamp& now) {
    if (now != FileStamp{node.size, node.modified, node.modified_nanoseconds})
        throw file_error(node.path, "changed while the image was being made; run again when it is final");
}

FileReadAhead::FileReadAhead(std::span<const SourceNode* const> files, std::uint64_t window)
    : files_(files), window_(window), thread_([this] { read_all(); }) {}

FileReadAhead::~FileReadAhead() {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    progressed_.notify_all();
}

bool FileReadAhead::taken_ahead(const SourceNode& node) {
    return !node.content && node.size <= kLargestFileAhead;
}

namespace {

constexpr std::size_t kBatch = 32; // entries the writer waits for when it has caught up

} // namespace

// Waits until the file that ends at `end` lies within the window; once the window is full, until
// the writer has taken half of it.
void FileReadAhead::wait_for_writer(std::uint64_t end) {
    std::unique_lock lock(mutex_);
    if (stopping_ || end <= writer_position_ + window_)
        return;
    reader_resumes_at_ = end - window_ / 2; // more than half a window: never 0
    if (writer_waiting_)
        ready_.notify_one(); // it takes what there is
    progressed_.wait(lock, [&] { return stopping_ || writer_position_ >= reader_resumes_at_; });
    reader_resumes_at_ = 0;
}

void FileReadAhead::hand_over(Entry entry, bool last) {
    const std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    reader_finished_ = last;
    if (writer_waiting_ && (last || entries_.size() >= kBatch))
        ready_.notify_one();
}

void FileReadAhead::read_all() noexcept {
    std::uint64_t end = 0; // of the file at hand, counted in file bytes from the first
    for (std::size_t index = 0; index < files_.size(); ++index) {
        const SourceNode& node = *files_[index];
        end += node.size;
        Entry entry;
        if (taken_ahead(node)) {
            wait_for_writer(end);
            {
                const std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
            }
            entry.read = true;
            try {
                InputFile input(node.path, path_to_open(node), InputFile::ScannedAsFile{});
                refuse_if_changed(node, input.opened_stamp());
                entry.bytes.resize(static_cast<std::size_t>(node.size));
                std::span<std::uint8_t> left(entry.bytes);
                while (!left.empty()) {
                    const std::size_t got = input.read_some(left);
                    if (got == 0)
                        throw file_error(
                            node.path, "changed while the image was being made; run again when it is final");
                    left = left.subspan(got);
                }
                refuse_if_changed(node, input.stamp());
            } catch (...) {
                entry.error = std::current_exception();
            }
        }
        const bool failed = entry.error != nullptr;
        hand_over(std::move(entry), failed || index + 1 == files_.size());
        if (failed)
            return;
    }
}

const std::vector<std::uint8_t>* FileReadAhead::next() {
    {
        std::unique_lock lock(mutex_);
        if (entries_.empty()) {
            if (reader_finished_)
                throw Error("internal error: more files taken than were read ahead");
            writer_waiting_ = true;
            ready_.wait(lock, [&] {
                return entries_.size() >= kBatch ||
                       (!entries_.empty() && (reader_finished_ || reader_resumes_at_ != 0));
            });
            writer_waiting_ = false;
        }
        current_ = std::move(entries_.front());
        entries_.pop_front();
        if (current_.read)
            advance(current_.bytes.size());
    }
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
    if (reader_resumes_at_ != 0 && writer_position_ >= reader_resumes_at_)
        progressed_.notify_one();
}

} // namespace disc::iso
