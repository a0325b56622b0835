// Owner of one kernel handle (process, thread, snapshot, file); move-only, closed once.
#pragma once

#include <windows.h>

#include <utility>

namespace e2e {

class KernelHandle {
  public:
    KernelHandle() = default;
    // Null means "no handle": INVALID_HANDLE_VALUE, which snapshot and file calls return on
    // failure, is stored as null, so operator bool and reset only have to check one value.
    explicit KernelHandle(HANDLE handle) noexcept : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    KernelHandle(KernelHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    KernelHandle& operator=(KernelHandle&& other) noexcept {
        if (this != &other) {
            // The self-check stops a self-move from closing the handle it would keep; reset closes
            // the old handle before taking the new one.
            reset(std::exchange(other.handle_, nullptr));
        }
        return *this;
    }
    KernelHandle(const KernelHandle&) = delete;
    KernelHandle& operator=(const KernelHandle&) = delete;
    ~KernelHandle() { reset(); }

    [[nodiscard]] HANDLE get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    // Closes the current handle, if any, and keeps `handle` in its place; with no argument it just
    // closes.
    void reset(HANDLE handle = nullptr) noexcept {
        if (handle_ != nullptr) {
            CloseHandle(handle_);
        }
        handle_ = handle;
    }

  private:
    HANDLE handle_ = nullptr;
};

} // namespace e2e
