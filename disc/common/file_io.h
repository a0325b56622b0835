// Files for the disc-image tools: large sequential reads and writes without
// stdio overhead, paths in UTF-8, and outputs that appear only when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace disc {

#ifdef _WIN32
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

// Owns one open OS file handle; move-only.
class FileHandle {
  public:
    FileHandle() = default;
    FileHandle(NativeHandle handle, std::string path);
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    [[nodiscard]] bool is_open() const;
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] NativeHandle native() const { return handle_; }
    void close(); // throws on failure (a failed close can lose written data)

  private:
    NativeHandle handle_ = invalid_handle();
    std::string path_;
    static NativeHandle invalid_handle();
};

// A file opened for reading.
class InputFile {
  public:
    explicit InputFile(const std::string& path);
    [[nodiscard]] std::uint64_t size() const;
    // Reads up to buffer.size() bytes at the current position; returns the count (0 at the end).
    std::size_t read_some(std::span<std::uint8_t> buffer);
    // Reads exactly buffer.size() bytes or throws "path: unexpected end of file".
    void read_exact(std::span<std::uint8_t> buffer);
    void read_at(std::uint64_t offset, std::span<std::uint8_t> buffer);
    void seek(std::uint64_t offset);
    [[nodiscard]] const std::string& path() const { return file_.path(); }

  private:
    FileHandle file_;
};

// A file opened for reading and writing in place (it must exist).
class UpdateFile {
  public:
    explicit UpdateFile(const std::string& path);
    [[nodiscard]] std::uint64_t size() const;
    void read_at(std::uint64_t offset, std::span<std::uint8_t> buffer);
    void write_at(std::uint64_t offset, std::span<const std::uint8_t> data);
    void close();
    [[nodiscard]] const std::string& path() const { return file_.path(); }

  private:
    FileHandle file_;
};

// Writes to a hidden file beside `path` and renames it over `path` on commit(),
// so a failed or interrupted run never leaves a half-written file where the user
// looks. Without commit() the partial file is removed, also when the process is
// interrupted (SIGINT, SIGTERM, SIGHUP; Ctrl+C, Ctrl+Break or a closed console on
// Windows) while it is open: handlers for those are installed by the first one.
class AtomicOutputFile {
  public:
    explicit AtomicOutputFile(std::string path);
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
    ~AtomicOutputFile();

    void write(std::span<const std::uint8_t> data);
    void write_zeros(std::uint64_t count);
    [[nodiscard]] std::uint64_t position() const { return position_; }
    void commit();
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string temp_path_;
    FileHandle file_;
    std::uint64_t position_ = 0;
    bool committed_ = false;
    bool removed_on_interrupt_ = false; // this file's partial path is the one the interrupt handlers delete
};

// File-system queries used before any output is created.
[[nodiscard]] bool is_directory(const std::string& path);
[[nodiscard]] bool is_regular_file(const std::string& path);
// Removes a file if it exists; throws "path: cannot be removed: reason" if it exists and cannot be.
void remove_file_if_present(const std::string& path);
// The folder part of a path ("." when it has none).
[[nodiscard]] std::string parent_folder(const std::string& path);

} // namespace disc
