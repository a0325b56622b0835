// The build script's console, seen from outside as a user sees it: the text on its screen, a key
// pressed in it, and its window closed. The driver attaches to that console only for the length of
// one ConsoleSession and detaches again when the session ends.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "kernel_handle.h"

namespace e2e {

class ConsoleSession {
  public:
    // Attaches to the console of process `process_id`; throws when it has none.
    explicit ConsoleSession(DWORD process_id);
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;
    ~ConsoleSession();

    // The screen buffer from its first line to the cursor's line, in UTF-8: rows the console wrapped
    // are joined again, trailing spaces removed.
    [[nodiscard]] std::vector<std::string> screen_lines() const;
    // Presses Enter in the console, as a user answering "Press any key" would.
    void press_enter() const;
    // The console's own window (may be null when the console has none).
    [[nodiscard]] HWND window() const;

  private:
    KernelHandle input_;
    KernelHandle output_;
};

} // namespace e2e
