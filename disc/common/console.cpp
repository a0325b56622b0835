#include "console.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#include "utf8.h"
#endif

namespace disc {

namespace {

void write_to(FILE* stream, std::string_view utf8) {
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

} // namespace

void write_stderr(std::string_view utf8) { write_to(stderr, utf8); }
void write_stdout(std::string_view utf8) { write_to(stdout, utf8); }

Progress::Progress(std::string tool, std::string what, std::uint64_t total, std::uint64_t quiet_below)
    : tool_(std::move(tool)), what_(std::move(what)), total_(total), enabled_(total >= quiet_below && total > 0) {}

void Progress::advance(std::uint64_t done_units) {
    done_ += done_units;
    if (!enabled_)
        return;
    const int percent = static_cast<int>(done_ >= total_ ? 100 : (done_ * 100) / total_);
    if (percent == shown_)
        return;
    shown_ = percent;
    write_stderr("\r" + tool_ + ": " + std::to_string(percent) + "% " + what_);
}

void Progress::finish() {
    if (enabled_ && shown_ >= 0)
        write_stderr("\n");
    enabled_ = false;
}

} // namespace disc
