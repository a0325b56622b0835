// Watches, from a thread of its own, for the dialog windows (message boxes, file dialogs, the
// folder browser) that a modal call on the user-interface thread shows; records what each one
// shows and dismisses it, so that the call returns and the test can look at what was seen.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct SeenDialog {
    std::string caption;
    std::vector<std::string> texts;      // texts of its child windows, in window order
    std::vector<std::string> file_types; // the file-type list of a file dialog
    int file_type_index = -1;            // the file type selected when it opened
    std::string file_name;               // the file-name box of a file dialog
    std::string selected_folder;         // the folder browser's selected tree item
    RECT frame{};
    HWND owner = nullptr;
};

class DialogWatcher {
  public:
    struct Settings {
        DWORD process_id = GetCurrentProcessId();
        int dismiss_command = IDCANCEL; // sent to each dialog seen (WM_COMMAND)
        std::string answer{};            // typed into a file dialog's name box before dismissing
        std::string folder_to_select{};  // selected in a folder browser before dismissing
        std::chrono::milliseconds settle{300}; // time given to a new dialog to fill itself in
    };
    explicit DialogWatcher(Settings settings);
    DialogWatcher() : DialogWatcher(Settings{}) {}
    DialogWatcher(const DialogWatcher&) = delete;
    DialogWatcher& operator=(const DialogWatcher&) = delete;
    ~DialogWatcher();

    // Stops watching and returns every dialog seen, in order.
    std::vector<SeenDialog> finish();
    // Dialogs seen so far.
    [[nodiscard]] std::size_t count() const;

  private:
    void watch();

    Settings settings_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<SeenDialog> seen_;
    std::vector<HWND> handled_;
    std::thread thread_;
};

// The top-level windows of a process with the given window class that are visible.
[[nodiscard]] std::vector<HWND> visible_windows(DWORD process_id, const wchar_t* class_name);

// The text of any window in the ANSI code page (WM_GETTEXT, also across processes).
[[nodiscard]] std::string text_of(HWND window);

} // namespace test_support
