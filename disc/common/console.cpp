#include "console.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#include "utf8.h"
#else
#include <unistd.h>
#endif

namespace disc {

namespace {

// The console is one per process: whether it is quiet, and whether a progress line is open
// (written without its line end). The interrupt handlers read the latter, hence an atomic.
std::atomic<bool> quiet_mode{false};
std::atomic<bool> progress_line_open{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read by the interrupt handlers");

std::mutex& console_mutex() {
    static std::mutex mutex;
    return mutex;
}

void put(FILE* stream, std::string_view utf8) {
#ifdef _WIN32
    HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        fflush(stream);
        const std::wstring wide = widen(utf8);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
#endif
    fwrite(utf8.data(), 1, utf8.size(), stream);
    fflush(stream);
}

// Any text but a progress update first ends the progress line, so it starts a line of its own.
void write_line_text(FILE* stream, std::string_view utf8) {
    const std::lock_guard lock(console_mutex());
    if (progress_line_open.exchange(false))
        put(stderr, "\n");
    put(stream, utf8);
}

} // namespace

void set_quiet(bool quiet) { quiet_mode.store(quiet); }
bool is_quiet() { return quiet_mode.load(); }

void write_stderr(std::string_view utf8) { write_line_text(stderr, utf8); }
void write_stdout(std::string_view utf8) { write_line_text(stdout, utf8); }

void write_info(std::string_view utf8) {
    if (!is_quiet())
        write_line_text(stderr, utf8);
}

bool stderr_is_terminal() {
#ifdef _WIN32
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

void end_progress_line_on_interrupt() noexcept {
    if (!progress_line_open.exchange(false))
        return;
#ifdef _WIN32
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr)
        WriteFile(handle, "\n", 1, &written, nullptr);
#else
    const ssize_t written = ::write(STDERR_FILENO, "\n", 1);
    (void)written; // nothing more can be done inside a signal handler
#endif
}

Progress::Progress(std::string tool, std::string what, std::uint64_t total, std::uint64_t quiet_below)
    : tool_(std::move(tool)), what_(std::move(what)), total_(total),
      enabled_(total >= quiet_below && total > 0 && !is_quiet() && stderr_is_terminal()) {}

Progress::~Progress() {
    try {
        finish();
    } catch (...) {
    }
}

void Progress::advance(std::uint64_t done_units) {
    done_ += done_units;
    if (!enabled_)
        return;
    const int percent = static_cast<int>(done_ >= total_ ? 100 : (done_ * 100) / total_);
    if (percent == shown_)
        return;
    shown_ = percent;
    const std::lock_guard lock(console_mutex());
    // Marked open before it is written: an interrupt in between at worst ends an empty line.
    progress_line_open.store(true);
    put(stderr, "\r" + tool_ + ": " + std::to_string(percent) + "% " + what_);
}

void Progress::finish() {
    if (!enabled_)
        return;
    enabled_ = false;
    const std::lock_guard lock(console_mutex());
    if (progress_line_open.exchange(false))
        put(stderr, "\n");
}

std::string megabytes(std::uint64_t bytes) {
    const std::uint64_t tenths = (bytes * 10 + 524288) / 1048576;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

std::string count_of(std::uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

} // namespace disc
