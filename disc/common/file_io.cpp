// The platform-independent part of the tools' file access; the system calls behind it are in
// file_io_posix.cpp and file_io_windows.cpp.
#include "file_io.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <string>
#include <utility>

#include "error.h"
#include "file_io_native.h"

namespace disc {

// ---- FileHandle ----

NativeHandle FileHandle::invalid_handle() { return native::invalid_handle(); }

FileHandle::FileHandle(NativeHandle handle, std::string path) : handle_(handle), path_(std::move(path)) {}

// The source is left holding the invalid handle, so its destructor closes nothing.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, invalid_handle())), path_(std::move(other.path_)) {}

// The handle held so far is closed before the other one is taken, so no handle is leaked; its
// close result is not reported, since the move cannot throw.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (is_open())
            native::close_handle(handle_);
        handle_ = std::exchange(other.handle_, invalid_handle());
        path_ = std::move(other.path_);
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (is_open())
        native::close_handle(handle_);
}

bool FileHandle::is_open() const { return handle_ != invalid_handle(); }

void FileHandle::close() {
    if (!is_open())
        return;
    // The handle is marked invalid before the close result is checked, so a failed close is never
    // tried again by the destructor; the failure goes to native::fail with the path.
    if (!native::close_handle(std::exchange(handle_, invalid_handle())))
        native::fail(path_);
}

// ---- InputFile ----

std::uint64_t InputFile::size() const { return native::size(file_); }

std::size_t InputFile::read_some(std::span<std::uint8_t> buffer) {
    return native::read(file_, buffer.data(), buffer.size());
}

// Short reads are repeated until the buffer is full; a read of 0 bytes means the file ended first.
void InputFile::read_exact(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::size_t got = native::read(file_, buffer.data() + done, buffer.size() - done);
        if (got == 0)
            throw file_error(file_.path(), "unexpected end of file");
        done += got;
    }
}

// Progress is counted in bytes of the pieces alone: done / piece picks the piece and done % piece
// the place in it. Example: piece 2048, stride 2352, count 3 makes total 6144; if the first read
// stops at 3000, the next read fills the last 1096 bytes of piece 1 at first + 2352 + 952, and the
// one after that reads piece 2 whole at first + 4704.
std::size_t InputFile::read_pieces_at(std::uint64_t offset, std::uint8_t* first, std::size_t count,
                                      std::size_t piece, std::size_t stride) {
    const std::size_t total = count * piece;
    std::size_t done = 0;
    while (done < total) {
        const std::size_t into_piece = done % piece;
        std::uint8_t* const at = first + done / piece * stride + into_piece;
        // After a short read that ended inside a piece, the rest of that piece first.
        const std::size_t got =
            native::read_pieces_at(file_, offset + done, at, into_piece != 0 ? 1 : (total - done) / piece,
                                   into_piece != 0 ? piece - into_piece : piece, stride);
        // A read of 0 bytes is the end of the file: the count so far is returned short.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

void InputFile::read_exact_pieces_at(std::uint64_t offset, std::uint8_t* first, std::size_t count,
                                     std::size_t piece, std::size_t stride) {
    if (read_pieces_at(offset, first, count, piece, stride) != count * piece)
        throw file_error(file_.path(), "unexpected end of file");
}

// Moves the file position, unlike read_pieces_at, which reads at an offset.
void InputFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    seek(offset);
    read_exact(buffer);
}

void InputFile::seek(std::uint64_t offset) { native::seek(file_, offset); }

// ---- UpdateFile ----

std::uint64_t UpdateFile::size() const { return native::size(file_); }

void UpdateFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    native::seek(file_, offset);
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::size_t got = native::read(file_, buffer.data() + done, buffer.size() - done);
        if (got == 0)
            throw file_error(file_.path(), "unexpected end of file");
        done += got;
    }
}

void UpdateFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> data) {
    native::seek(file_, offset);
    native::write(file_, data.data(), data.size());
}

void UpdateFile::close() { file_.close(); }

// ---- AtomicOutputFile ----

namespace {

// is_partial_output_name depends on this prefix as well, so the two must stay in step.
constexpr std::string_view kPartialPrefix = ".~part-";

// ".~part-<process>-<count>": short, so any output name works, and unique to this run.
std::string partial_file_name() {
    // The process id keeps apart concurrent runs, and the counter keeps apart outputs of one run;
    // it is atomic since several threads may open outputs at once.
    static std::atomic<unsigned> counter{0};
    return std::string(kPartialPrefix) + std::to_string(native::process_id()) + "-" + std::to_string(++counter);
}

} // namespace

// Accepts the prefix followed by two runs of digits split at the first dash, each of one to ten
// digits, as many as a 32-bit count needs: ".~part-1234-7" matches, ".~part-12-" and ".~part-12"
// do not.
bool is_partial_output_name(std::string_view name) {
    if (name.substr(0, kPartialPrefix.size()) != kPartialPrefix)
        return false;
    name.remove_prefix(kPartialPrefix.size());
    const std::size_t dash = name.find('-');
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.size() <= 10 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string_view::npos && digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

// The checks come before anything is created: the destination, then in place mode's real target,
// then its folder. Whether a file is replaced is noted for write-back in write().
AtomicOutputFile::AtomicOutputFile(std::string path, ReplaceMode mode)
    : path_(std::move(path)), target_path_(path_), in_place_(mode == ReplaceMode::in_place) {
    check_output_destination(path_);
    std::optional<native::InPlaceTarget> replaced;
    if (in_place_) {
        replaced = native::in_place_target(path_);
        target_path_ = replaced->path;
    }
    check_output_folder(target_path_);
    replaces_a_file_ = is_regular_file(target_path_);
    // The partial file sits in the destination's folder, so the final rename never crosses volumes.
    const std::size_t slash = native::last_separator(target_path_);
    // The prefix keeps the separator, so it joins straight to the name; a path without a separator
    // leaves it empty and the partial file goes into the current folder.
    const std::string folder_prefix = slash == std::string::npos ? std::string() : target_path_.substr(0, slash + 1);
    // A name of that form already there is a leftover (or another run's): never replaced, the next one is taken.
    constexpr unsigned kAttempts = 100;
    // Only a name that is already taken leads to another attempt, with the next count; any other
    // failure, or the hundredth taken name, throws at once.
    for (unsigned attempt = 0;; ++attempt) {
        temp_path_ = folder_prefix + partial_file_name();
        // Covered before it exists, so no interrupt can leave it behind.
        removed_on_interrupt_ = native::arm_removal_on_interrupt(temp_path_);
        bool taken = false;
        const NativeHandle handle = native::create_new_file(temp_path_, taken);
        if (handle != native::invalid_handle()) {
            file_ = FileHandle(handle, path_);
            break;
        }
        // The reason is read before disarming, which could overwrite the system's last error.
        const std::string reason = last_system_error();
        // Disarmed for this name only: the next attempt arms its own.
        if (removed_on_interrupt_)
            native::disarm_removal_on_interrupt();
        removed_on_interrupt_ = false;
        if (!taken || attempt + 1 == kAttempts)
            throw file_error(path_, "cannot be written: " + reason);
    }
    // Before a byte is written: a file only its owner may read stays so all along.
    if (replaced) {
        try {
            native::keep_in_place_attributes(file_, *replaced);
        } catch (...) {
            // On failure the handle is closed first, by assigning an empty one, then the partial
            // file is deleted and the interrupt cover dropped before the error goes on.
            file_ = FileHandle();
            native::delete_quietly(temp_path_);
            if (removed_on_interrupt_)
                native::disarm_removal_on_interrupt();
            throw;
        }
    }
}

// After commit() the partial file has become the output, so nothing may be deleted.
AtomicOutputFile::~AtomicOutputFile() {
    if (committed_)
        return;
    try {
        // Moving the handle into a local closes it as the local goes out of scope, before the
        // partial file is deleted.
        FileHandle closing = std::move(file_);
    } catch (...) {
    }
    native::delete_quietly(temp_path_);
    if (removed_on_interrupt_)
        native::disarm_removal_on_interrupt();
}

namespace {

// Read as char8_t, the bytes are taken by std::filesystem as UTF-8 and not in the narrow locale's
// encoding.
std::filesystem::path native_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

} // namespace

OutputFileSet::OutputFileSet(std::string folder, std::vector<std::string> paths)
    : folder_(std::move(folder)), paths_(std::move(paths)) {
    removed_on_interrupt_ = native::arm_set_removal_on_interrupt(paths_, folder_);
}

// Disarmed first, so an interrupt cannot remove files while this destructor does. The files are
// removed in the order they were written, and a failure on one still leaves the others tried.
OutputFileSet::~OutputFileSet() {
    if (removed_on_interrupt_)
        native::disarm_set_removal_on_interrupt();
    if (kept_)
        return;
    for (std::size_t i = 0; i < committed_; ++i) {
        try {
            remove_file_if_present(paths_[i]);
        } catch (const Error&) {
            // The error that stopped the run is the one to report.
        }
    }
    std::error_code error;
    if (made_folder_)
        std::filesystem::remove(native_path(folder_), error); // only when empty
}

// A folder that already exists leaves made_folder_ false, so the destructor never removes it.
void OutputFileSet::make_folder() {
    if (is_directory(folder_))
        return;
    std::error_code error;
    // A false result without an error code means the folder appeared meanwhile.
    if (!std::filesystem::create_directory(native_path(folder_), error))
        throw file_error(folder_, "cannot be made: " + (error ? error.message() : std::string("it exists")));
    made_folder_ = true;
    if (removed_on_interrupt_)
        native::set_folder_made_on_interrupt();
}

// The calls must follow the order given to the constructor; any other path is a programming error,
// not a user's. Use: committing(path), then the AtomicOutputFile's commit(), then committed().
void OutputFileSet::committing(const std::string& path) {
    if (committing_ >= paths_.size() || paths_[committing_] != path)
        throw std::logic_error("OutputFileSet: " + path + " is not the next file of the set");
    ++committing_;
    if (removed_on_interrupt_)
        native::set_finished_on_interrupt(committing_);
}

// Until this is called, a file being committed is removed only by an interrupt, not by the
// destructor.
void OutputFileSet::committed() { committed_ = committing_; }

void OutputFileSet::keep() {
    kept_ = true;
    if (removed_on_interrupt_)
        native::disarm_set_removal_on_interrupt();
    removed_on_interrupt_ = false;
}

// When a file is replaced, writing to disk is started for each new stretch of 8 MiB or more: after
// writes totalling 9 MiB, bytes 0 to 9 MiB are started and the next start comes once the position
// reaches 17 MiB.
void AtomicOutputFile::write(std::span<const std::uint8_t> data) {
    constexpr std::uint64_t kWriteBackStep = std::uint64_t{8} << 20;
    native::write(file_, data.data(), data.size());
    position_ += data.size();
    if (replaces_a_file_ && position_ - written_back_ >= kWriteBackStep) {
        native::start_write_back(file_, written_back_, position_ - written_back_);
        written_back_ = position_;
    }
}

// Written from one static block of 64 KiB zeros: 150000 bytes go out as 65536, 65536 and 18928.
void AtomicOutputFile::write_zeros(std::uint64_t count) {
    static const std::array<std::uint8_t, 64 * 1024> zeros{};
    while (count > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count, zeros.size()));
        write(std::span<const std::uint8_t>(zeros.data(), chunk));
        count -= chunk;
    }
}

void AtomicOutputFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // Checking offset against position_ first keeps position_ - offset from wrapping round below
    // zero.
    if (offset > position_ || buffer.size() > position_ - offset)
        throw Error("internal error: reading back past what was written to " + path_);
    native::seek(file_, offset);
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::size_t got = native::read(file_, buffer.data() + done, buffer.size() - done);
        if (got == 0)
            throw file_error(path_, "unexpected end of file while reading back what was written");
        done += got;
    }
    // The position goes back to the end, so the next write() still appends.
    native::seek(file_, position_);
}

// Flushed and closed before the rename: close throws on failure, so an output whose data may be
// lost never takes the target's name.
void AtomicOutputFile::commit() {
    native::flush_before_rename(file_);
    file_.close();
    const bool replaced = in_place_ ? native::replace_in_place(temp_path_, target_path_)
                                    : native::rename_replacing(temp_path_, target_path_);
    if (!replaced) {
        const std::string reason = last_system_error(); // before file_identity() can change it
        // A target that exists is said to be one that cannot be replaced; a missing one, one that
        // cannot be written.
        throw file_error(path_,
                         (file_identity(target_path_) ? "cannot be replaced: " : "cannot be written: ") + reason);
    }
    // Set only after a successful rename; on failure the destructor still deletes the partial
    // file.
    committed_ = true;
    if (removed_on_interrupt_)
        native::disarm_removal_on_interrupt(); // after the rename: an interrupt before it must still delete the partial file
}

Error native::hard_links_error(const std::string& path, std::uint64_t links) {
    // Example: 3 links give "its other 2 names", 2 links give "its other name".
    const std::uint64_t others = links - 1;
    return file_error(path, "has " + std::to_string(links) + " hard links (names of one file): replaced in place, its " +
                                (others == 1 ? std::string("other name") : "other " + std::to_string(others) + " names") +
                                " would keep the old contents; write a new file instead");
}

// ---- queries ----

bool same_file(const std::string& a, const std::string& b) {
    const auto first = file_identity(a);
    // The first is checked for a value, since two unreachable paths would otherwise compare equal
    // as two empty optionals.
    return first && first == file_identity(b);
}

// The walk starts at the path's parent folder, so a folder is not counted as inside itself. It
// ends false when a folder on the way cannot be reached, or after 4096 levels.
bool is_inside_folder(const std::string& path, const std::string& folder) {
    const auto target = file_identity(folder);
    if (!target)
        return false;
    // Up through "..": the file system resolves every link and spelling on the way.
    std::string current = parent_folder(path);
    auto here = file_identity(current);
    for (int depth = 0; here && depth < 4096; ++depth) {
        if (*here == *target)
            return true;
        current += "/..";
        const auto above = file_identity(current);
        if (above == here)
            return false; // the root
        here = above;
    }
    return false;
}

void check_output_destination(const std::string& output, std::initializer_list<ToolInput> inputs) {
    check_output_destination(output, std::span<const ToolInput>(inputs.begin(), inputs.size()));
}

void check_output_destination(const std::string& output, std::span<const ToolInput> inputs) {
    const std::optional<FileIdentity> identity = native::existing_output_identity(output);
    // An input that cannot be reached has no identity, so it never matches.
    if (!identity)
        return; // missing (or unreachable: writing it will say why)
    for (const ToolInput& input : inputs)
        if (file_identity(input.path) == identity)
            throw file_error(output, "is " + input.what + " itself (" + input.path +
                                         "); choose another destination");
}

// Example: for "a/b/c.iso" where "a" is a file, "a/b" has no identity and "a" has one but is not a
// folder, giving "a is a file, not a folder". The walk also stops where parent_folder gives back
// the same path, and then reports the folder as missing.
void check_output_folder(const std::string& output) {
    const std::string folder = parent_folder(output);
    if (is_directory(folder))
        return;
    // Up to the nearest part of the path that exists: a file there is the reason, whatever lies below.
    for (std::string existing = folder;; existing = parent_folder(existing)) {
        if (is_directory(existing))
            break;
        if (file_identity(existing))
            throw file_error(output, existing + (is_regular_file(existing) ? " is a file, not a folder" : " is not a folder"));
        if (parent_folder(existing) == existing)
            break;
    }
    throw file_error(output, "the folder " + folder + " does not exist");
}

} // namespace disc
