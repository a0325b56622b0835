/*
 * Writes the image to the process's standard output, byte for byte. A single write may take fewer
 * bytes than it was given, so each platform's write loops until every byte is taken, and any
 * failure throws an error naming standard output. On Windows a console is found through
 * GetConsoleMode, and each WriteFile passes at most 2^30 bytes, since its length is a DWORD.
 */
#include "standard_output.h"

#include <algorithm>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

#include "common/error.h"

namespace disc::iso {

namespace {

[[noreturn]] void write_failed() {
    throw file_error(kStandardOutputShown, "cannot be written: " + last_system_error());
}

} // namespace

#ifdef _WIN32

bool stdout_is_terminal() {
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

void StandardOutputSink::write(std::span<const std::uint8_t> bytes) {
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        throw file_error(kStandardOutputShown, "is not open");
    while (!bytes.empty()) {
        constexpr std::size_t kLargestWrite = std::size_t{1} << 30;
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min(bytes.size(), kLargestWrite));
        // A write that takes zero bytes counts as a failure, so the loop cannot spin forever.
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0)
            write_failed();
        bytes = bytes.subspan(written);
    }
}

#else

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

void StandardOutputSink::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        // A signal that interrupts the write before any byte is taken is retried, not reported.
        if (written < 0 && errno == EINTR)
            continue;
        // Zero bytes taken is a failure too, so the loop always moves on or ends.
        if (written <= 0)
            write_failed();
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

#endif

} // namespace disc::iso
