// Helpers shared by the pipeline tests: text conversion, scratch folders, temp variables,
// child processes and reading message boxes.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pipeline_test {

// ANSI code page <-> UTF-16 <-> UTF-8.
[[nodiscard]] std::wstring from_ansi(const std::string& text);
// nullopt when a character has no exact ANSI form.
[[nodiscard]] std::optional<std::string> to_ansi(const std::wstring& text);
[[nodiscard]] std::string to_utf8(const std::wstring& text);

// The folder this test program runs from, with a trailing "\".
[[nodiscard]] std::wstring own_folder();
[[nodiscard]] std::string read_file_bytes(const std::wstring& path);
void write_file_bytes(const std::wstring& path, const std::string& bytes);
[[nodiscard]] bool exists(const std::wstring& path);

// A fresh folder under the system temp folder, removed with everything in it at the end.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::wstring& label);
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();
    // With a trailing "\".
    [[nodiscard]] const std::wstring& path() const { return path_; }

  private:
    std::wstring path_;
};

// Points TMP and TEMP at a folder for the lifetime of the object.
class TempVariables {
  public:
    explicit TempVariables(const std::string& folder_ansi);
    TempVariables(const TempVariables&) = delete;
    TempVariables& operator=(const TempVariables&) = delete;
    ~TempVariables();

  private:
    std::optional<std::wstring> old_tmp_;
    std::optional<std::wstring> old_temp_;
};

// Owns a child process's handle.
class ChildProcess {
  public:
    // Starts `command_line` in `folder` (empty: ours); stdin from `input_file` when given.
    ChildProcess(const std::wstring& command_line, const std::wstring& folder = {},
                 const std::wstring& input_file = {});
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess(); // ends the process if it still runs

    [[nodiscard]] DWORD id() const { return id_; }
    // The exit code, or nullopt when the process has not ended within `limit`.
    [[nodiscard]] std::optional<DWORD> wait(std::chrono::milliseconds limit);

  private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// A message box ("#32770") with the caption `caption` shown by the process `process_id`, once it appears;
// null when none appears within `limit`.
[[nodiscard]] HWND wait_for_box(DWORD process_id, const std::string& caption,
                                std::chrono::milliseconds limit);
[[nodiscard]] inline HWND wait_for_error_box(DWORD process_id, std::chrono::milliseconds limit) {
    return wait_for_box(process_id, "Error", limit);
}
// A message box's text (its static control, id 0xFFFF), in the ANSI code page.
[[nodiscard]] std::string box_text(HWND box);
[[nodiscard]] std::string window_caption(HWND window);
[[nodiscard]] std::string class_name(HWND window);
// Presses OK.
void press_ok(HWND box);

} // namespace pipeline_test

namespace pipeline_test {

// The standard icon a message box shows (IDI_HAND, IDI_EXCLAMATION, IDI_ASTERISK, IDI_QUESTION),
// recognised by comparing the pixels on screen with each of them; nullptr when it shows none.
[[nodiscard]] const wchar_t* box_icon(HWND box);

} // namespace pipeline_test
