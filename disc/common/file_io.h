// Files for the disc-image tools: large sequential reads and writes without
// stdio overhead, paths in UTF-8, and outputs that appear only when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// When a file's contents last changed, as precisely as the file system keeps it.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;     // since 1970-01-01 UTC
    std::uint32_t modified_nanoseconds = 0; // within that second
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A regular file opened for reading. Anything else (a folder, a device, a FIFO) is refused
// with "path: is a ..., not a file" without ever waiting for a writer on a FIFO.
class InputFile {
  public:
    explicit InputFile(const std::string& path);
    // Opens `system_path`, a spelling of `path` that the system takes as it is (on Windows the
    // \\?\ form, in which names such as "aux.txt" or "trail." are not rewritten); messages name `path`.
    InputFile(const std::string& path, const std::string& system_path);
    // For a file that a scan of its folder has just found to be a regular file: it is not looked
    // up again before it is opened (once open, anything but a regular file is still refused).
    struct ScannedAsFile {};
    InputFile(const std::string& path, const std::string& system_path, ScannedAsFile);
    [[nodiscard]] std::uint64_t size() const;
    // The size and time now, and as they were when the file was opened.
    [[nodiscard]] FileStamp stamp() const;
    [[nodiscard]] const FileStamp& opened_stamp() const { return opened_stamp_; }
    // Reads up to buffer.size() bytes at the current position; returns the count (0 at the end).
    std::size_t read_some(std::span<std::uint8_t> buffer);
    // Reads exactly buffer.size() bytes or throws "path: unexpected end of file".
    void read_exact(std::span<std::uint8_t> buffer);
    // Reads count * piece bytes from `offset` into `count` pieces spread out in memory, piece i
    // at first + i * stride (stride >= piece): one read for many, nothing copied in between where
    // the system allows it. What lies between the pieces may be overwritten; nothing outside the
    // room they span is. Returns the bytes read: fewer only where the file ends. Several threads
    // may read so at once; the position afterwards is unspecified.
    std::size_t read_pieces_at(std::uint64_t offset, std::uint8_t* first, std::size_t count,
                               std::size_t piece, std::size_t stride);
    // The same, or throws "path: unexpected end of file".
    void read_exact_pieces_at(std::uint64_t offset, std::uint8_t* first, std::size_t count, std::size_t piece,
                              std::size_t stride);
    void read_at(std::uint64_t offset, std::span<std::uint8_t> buffer);
    void seek(std::uint64_t offset);
    [[nodiscard]] const std::string& path() const { return file_.path(); }

  private:
    FileStamp opened_stamp_; // before file_: the open fills it in
    FileHandle file_;
};

// A regular file opened for reading and writing in place (it must exist; others are refused as above).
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

// What an AtomicOutputFile does with a file already at its path.
enum class ReplaceMode {
    // The output is a new file: it takes the name, whatever was there (a symbolic link included).
    new_file,
    // The same file with new contents (the tools' --in-place): the file must exist; the new
    // contents take the place of the file a symbolic link points to, never of the link; they keep
    // the file's permissions less the set-id bits and, where the system allows (as root on POSIX),
    // its owner and group; on Windows its attributes and security. A file with other hard links is
    // refused, naming their count: its other names would keep the old contents.
    in_place,
};

// Writes to a hidden file in `path`'s folder and renames it over `path` on commit(),
// so a failed or interrupted run never leaves a half-written file where the user
// looks. The partial file has a short name of its own (see is_partial_output_name), so
// any output name the file system accepts works, and it never replaces an existing file. Without commit() the partial file is removed, also when the process is
// interrupted (SIGINT, SIGTERM, SIGHUP; Ctrl+C, Ctrl+Break or a closed console on
// Windows) while it is open: handlers for those are installed by the first one.
class AtomicOutputFile {
  public:
    explicit AtomicOutputFile(std::string path, ReplaceMode mode = ReplaceMode::new_file);
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
    ~AtomicOutputFile();

    void write(std::span<const std::uint8_t> data);
    void write_zeros(std::uint64_t count);
    // Reads back bytes already written (before commit(), to judge what was written); later
    // writes still go to the end.
    void read_at(std::uint64_t offset, std::span<std::uint8_t> buffer);
    [[nodiscard]] std::uint64_t position() const { return position_; }
    void commit();
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string target_path_; // what the partial file is renamed to: path_, or the file its links point to
    std::string temp_path_;
    FileHandle file_;
    std::uint64_t position_ = 0;
    bool in_place_ = false;
    bool committed_ = false;
    bool removed_on_interrupt_ = false; // this file's partial path is the one the interrupt handlers delete
    // When the output replaces a file, some systems write all of the new one to the disk at the
    // replacement (ext4 does, so that a crash cannot leave an empty file where the old one was):
    // that writing is started as the file is written, instead of all of it at the end.
    bool replaces_a_file_ = false;
    std::uint64_t written_back_ = 0; // bytes whose writing to the disk was started
};

// The files of one run written one after another into one folder (vorlix --extract): all of them
// stay, or none, and the folder too when this run made it. Each is written through an
// AtomicOutputFile and named here just before its commit(). Without keep(), the destructor removes
// every committed file and the folder the run made (when empty); an interrupt that ends the process
// (as for AtomicOutputFile) removes them too, after the partial file. One set is covered at a time.
class OutputFileSet {
  public:
    // `paths`: every file the run may write, in the order it writes them.
    OutputFileSet(std::string folder, std::vector<std::string> paths);
    OutputFileSet(const OutputFileSet&) = delete;
    OutputFileSet& operator=(const OutputFileSet&) = delete;
    ~OutputFileSet();

    // Makes the folder unless it is one already; throws "folder: cannot be made: reason".
    void make_folder();
    // The next of the paths is about to be committed: from now on an interrupt removes it.
    void committing(const std::string& path);
    // ...and it was: the destructor removes it unless keep() is called.
    void committed();
    void keep();

  private:
    std::string folder_;
    std::vector<std::string> paths_;
    std::size_t committing_ = 0; // paths an interrupt removes
    std::size_t committed_ = 0;  // paths the destructor removes
    bool made_folder_ = false;
    bool kept_ = false;
    bool removed_on_interrupt_ = false;
};

// Whether a file name has the form of our partial outputs (".~part-<process>-<count>"):
// such a file is a leftover of a killed run, never a user's file to read.
[[nodiscard]] bool is_partial_output_name(std::string_view name);

// What tells files apart whatever their spelling: device and inode; on Windows the volume
// serial number and the file index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// The identity of the file or folder at `path` (links followed); none when it cannot be reached.
[[nodiscard]] std::optional<FileIdentity> file_identity(const std::string& path);
// Whether two paths name the same existing file or folder.
[[nodiscard]] bool same_file(const std::string& a, const std::string& b);
// Whether the file or folder at `path` lies somewhere below `folder` (by identity of the folders
// on its way up, so any spelling and symbolic links count).
[[nodiscard]] bool is_inside_folder(const std::string& path, const std::string& folder);

// An input of a tool, with what the user knows it as ("the ISO").
struct ToolInput {
    std::string path;
    std::string what;
};
// The check of an output before any work starts and before anything is removed. Throws
// "output: reason" when the output exists and is not a regular file (a folder, a device, a
// FIFO: it would be replaced by a file), or when it is one of `inputs` under any spelling
// (it would be lost). A missing output is fine.
void check_output_destination(const std::string& output, std::span<const ToolInput> inputs);
void check_output_destination(const std::string& output, std::initializer_list<ToolInput> inputs = {});
// Throws "output: the folder F does not exist" unless the folder the output goes into is one, or
// "output: F is a file, not a folder" when the nearest part of that folder's path that exists is
// something else ("F is not a folder" for a device or the like).
void check_output_folder(const std::string& output);

// File-system queries used before any output is created.
[[nodiscard]] bool is_directory(const std::string& path);
[[nodiscard]] bool is_regular_file(const std::string& path);
// Removes a file if it exists; throws "path: cannot be removed: reason" if it exists and cannot be.
// Where nothing is there to remove, it never throws, even when the system refuses the attempt
// (a read-only disk, a name the system cannot hold): writing the file will say why.
void remove_file_if_present(const std::string& path);
// The folder part of a path ("." when it has none).
[[nodiscard]] std::string parent_folder(const std::string& path);

} // namespace disc
