/*
 * Puts the script on disk through a Win32 handle owned by ScriptFile: construction creates or
 * truncates the file, write sends the bytes, and close releases the handle and checks that
 * release. Each failing call throws ScriptWriteError with GetLastError's code and text.
 * write_script_file runs the three steps in that order; if one throws, the destructor closes any
 * handle still held.
 */
#include "pipeline/script_file.h"

#include <algorithm>
#include <utility>

#include "pipeline/build_script.h"
#include "win/system_error.h"

namespace pipeline {
namespace {

[[noreturn]] void throw_last_error() {
    const DWORD code = GetLastError();
    throw ScriptWriteError(win::system_message(code), code);
}

} // namespace

ScriptFile::ScriptFile(const std::string& path)
    : handle_(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE)
        throw_last_error();
}

ScriptFile::ScriptFile(ScriptFile&& other) noexcept
    : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}

ScriptFile& ScriptFile::operator=(ScriptFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
}

ScriptFile::~ScriptFile() {
    if (handle_ != INVALID_HANDLE_VALUE)
        CloseHandle(handle_);
}

void ScriptFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // Each call is capped at 1 MiB so the count fits a DWORD; a 3 MiB script takes three
        // calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr))
            throw_last_error();
        // A success that wrote nothing would leave the loop spinning, so it is reported as
        // ERROR_WRITE_FAULT.
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            throw_last_error();
        }
        bytes.remove_prefix(written);
    }
}

void ScriptFile::close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    if (!CloseHandle(handle))
        throw_last_error();
}

void write_script_file(const std::string& path, std::string_view bytes) {
    ScriptFile file(path);
    file.write(bytes);
    file.close();
}

} // namespace pipeline
