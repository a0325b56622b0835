// What the shared file code (file_io.cpp) asks of the operating system. file_io_posix.cpp and
// file_io_windows.cpp each implement it; nothing outside disc/common includes this header.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "file_io.h"

namespace disc::native {

// Throws "path: <the last system error>".
[[noreturn]] void fail(const std::string& path);
// Starts writing these bytes of the file to the disk, without waiting, where the system can.
void start_write_back(const FileHandle& file, std::uint64_t offset, std::uint64_t size);

[[nodiscard]] NativeHandle invalid_handle();
// Closes a handle; false when the system reports a failure (last_system_error() tells it).
bool close_handle(NativeHandle handle);

[[nodiscard]] std::uint64_t size(const FileHandle& file);
void seek(const FileHandle& file, std::uint64_t offset);
// Reads up to `size` bytes; 0 at the end of the file.
[[nodiscard]] std::size_t read(const FileHandle& file, std::uint8_t* data, std::size_t size);
// Reads up to count * piece bytes from `offset` into pieces spread out in memory (piece i at
// first + i * stride, stride >= piece; what lies between them may be overwritten), safe for
// several threads at once; returns the count of bytes, 0 at the end of the file. A short read may
// end inside a piece.
[[nodiscard]] std::size_t read_pieces_at(const FileHandle& file, std::uint64_t offset, std::uint8_t* first,
                                         std::size_t count, std::size_t piece, std::size_t stride);
// Writes all `size` bytes or throws (a full disk included).
void write(const FileHandle& file, const std::uint8_t* data, std::size_t size);

[[nodiscard]] unsigned long process_id();
// Where the folder part of `path` ends: the index of its last separator, or npos.
[[nodiscard]] std::size_t last_separator(const std::string& path);

// Creates `path` for writing; fails when anything is there. On failure returns invalid_handle()
// with `exists` telling whether the name was taken (the system error is kept for last_system_error()).
[[nodiscard]] NativeHandle create_new_file(const std::string& path, bool& exists);
// Makes what was written durable before the rename, where the system needs it.
void flush_before_rename(const FileHandle& file);
// Renames `from` over `to`, replacing it; false with the system error kept on failure.
bool rename_replacing(const std::string& from, const std::string& to);
// The file an in-place output replaces (ReplaceMode::in_place), found through any symbolic links,
// and what its new contents keep of it.
struct InPlaceTarget {
    std::string path;             // the file itself: the partial file goes beside it and takes its name
    std::uint32_t permissions = 0; // POSIX mode bits
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};
// Throws "path: reason" when it cannot be reached, or has other hard links.
[[nodiscard]] InPlaceTarget in_place_target(const std::string& path);
// Gives the new, still empty, file what it keeps of the one it replaces (POSIX: permissions and,
// where allowed, owner and group; Windows keeps them when the file is replaced).
void keep_in_place_attributes(const FileHandle& file, const InPlaceTarget& target);
// Puts `from` in the place of the existing file `to`, as the same file with new contents where the
// system has a call for it; false with the system error kept on failure.
bool replace_in_place(const std::string& from, const std::string& to);
// "path: has N hard links: ..."
[[nodiscard]] Error hard_links_error(const std::string& path, std::uint64_t links);
// Deletes a file, quietly: used when cleaning up after a failure.
void delete_quietly(const std::string& path);

// The identity of the output a tool is to write, when something is there; throws "output: is a
// folder, not a file" (or a device, a FIFO...) when that is not a plain file.
[[nodiscard]] std::optional<FileIdentity> existing_output_identity(const std::string& output);

// The partial output's removal when the process is interrupted: the handlers can reach nothing but
// globals, so each platform keeps one slot of this shape, with its own character type.
// Makes `temp_path` the file the handlers delete, unless another output holds the slot or the path
// does not fit; returns whether it does. Installs the handlers on the first call.
bool arm_removal_on_interrupt(const std::string& temp_path);
void disarm_removal_on_interrupt();

enum class PartialSlotState : int { empty, filling, armed };

template <typename Char, std::size_t Capacity>
struct PartialPathSlot {
    std::atomic<PartialSlotState> state{PartialSlotState::empty};
    std::array<Char, Capacity> path{};

    bool arm(std::basic_string_view<Char> native_path) {
        if (native_path.size() >= Capacity)
            return false;
        PartialSlotState expected = PartialSlotState::empty;
        if (!state.compare_exchange_strong(expected, PartialSlotState::filling))
            return false;
        native_path.copy(path.data(), native_path.size());
        path[native_path.size()] = Char{0};
        state.store(PartialSlotState::armed);
        return true;
    }
    void disarm() { state.store(PartialSlotState::empty); }
    // The path to delete, or nullptr: safe to call from a signal handler.
    [[nodiscard]] const Char* armed_path() const {
        return state.load() == PartialSlotState::armed ? path.data() : nullptr;
    }
    static_assert(std::atomic<PartialSlotState>::is_always_lock_free, "the handlers read the slot state");
};

// The finished outputs of a run that writes several files (OutputFileSet) and the folder it made,
// removed on an interrupt after the partial file. One set at a time, all its paths given when it is
// armed, in the order the run finishes them: the handlers remove the first `finished` of them.
bool arm_set_removal_on_interrupt(const std::vector<std::string>& files, const std::string& folder);
void set_finished_on_interrupt(std::size_t count);
void set_folder_made_on_interrupt();
void disarm_set_removal_on_interrupt();

template <typename Char>
class FinishedOutputsSlot {
  public:
    bool arm(std::vector<std::basic_string<Char>> files, std::basic_string<Char> folder) {
        PartialSlotState expected = PartialSlotState::empty;
        if (!state_.compare_exchange_strong(expected, PartialSlotState::filling))
            return false;
        files_ = std::move(files);
        folder_ = std::move(folder);
        finished_.store(0);
        folder_made_.store(false);
        state_.store(PartialSlotState::armed);
        return true;
    }
    void finished(std::size_t count) { finished_.store(count < files_.size() ? count : files_.size()); }
    void folder_made() { folder_made_.store(true); }
    void disarm() { state_.store(PartialSlotState::empty); }
    // Safe to call from a signal handler: reads what arm() filled in, allocates nothing.
    template <typename RemoveFile, typename RemoveFolder>
    void remove(RemoveFile remove_file, RemoveFolder remove_folder) const noexcept {
        if (state_.load() != PartialSlotState::armed)
            return;
        const std::size_t count = finished_.load();
        for (std::size_t i = 0; i < count; ++i)
            remove_file(files_[i].c_str());
        if (folder_made_.load())
            remove_folder(folder_.c_str()); // only when empty: nothing of the user's goes
    }

  private:
    std::atomic<PartialSlotState> state_{PartialSlotState::empty};
    std::vector<std::basic_string<Char>> files_;
    std::basic_string<Char> folder_;
    std::atomic<std::size_t> finished_{0};
    std::atomic<bool> folder_made_{false};
};

} // namespace disc::native
