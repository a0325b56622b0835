// The program under test as a process of its own: started with a private temp folder, found by its
// main window, and watched until it ends. Also finds the processes it started (the build script's
// command interpreter).
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "kernel_handle.h"

namespace e2e {

class ProgramProcess {
  public:
    // Starts `exe` in its own folder with TEMP and TMP set to `temp_folder` (both UTF-16).
    ProgramProcess(const std::wstring& exe, const std::wstring& temp_folder);

    [[nodiscard]] DWORD id() const { return id_; }
    // The visible, unowned top-level window of the process, once it has one; null after `timeout`.
    [[nodiscard]] HWND wait_for_main_window(std::chrono::milliseconds timeout) const;
    // The exit code, or nothing while the process is still running after `timeout`.
    [[nodiscard]] std::optional<DWORD> wait_for_exit(std::chrono::milliseconds timeout) const;
    // Ends the process at once and waits for it to go.
    void terminate() const;

  private:
    KernelHandle process_;
    DWORD id_ = 0;
};

// Ids of the running processes named `exe_name` (case-insensitive) that descend from `ancestor`,
// oldest first as far as the system lists them.
std::vector<DWORD> descendant_processes(DWORD ancestor, const std::wstring& exe_name);

} // namespace e2e
