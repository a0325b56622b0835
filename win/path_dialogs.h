// Dialogs that ask the user for a path: open and save file dialogs and the folder browser.
// Each keeps its own last choice between uses; it is never filled from anywhere else.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace win {

class PathDialog {
  public:
    virtual ~PathDialog() = default;
    // Runs the dialog modally; the chosen path when the user confirms, nothing when cancelled.
    virtual std::optional<std::string> execute(HWND owner) = 0;
};

// A filter in the form "description|pattern|description|pattern" as the common dialogs want it:
// every "|" becomes a NUL and the list ends with two NULs.
[[nodiscard]] std::string filter_list(std::string_view filter);

class FileDialog final : public PathDialog {
  public:
    enum class Kind { open, save };
    struct Settings {
        Kind kind = Kind::open;
        std::string title{};             // empty: the system's own title
        std::string filter{};            // "description|pattern|..."
        std::string default_extension{}; // empty: none
        DWORD options = 0;             // OFN_ flags
    };
    explicit FileDialog(Settings settings);

    std::optional<std::string> execute(HWND owner) override;

    [[nodiscard]] const Settings& settings() const { return settings_; }
    // The last confirmed choice (empty before the first); the next run starts on it.
    [[nodiscard]] const std::string& file_name() const { return file_name_; }

  private:
    Settings settings_;
    std::string file_name_{};
};

class FolderBrowser final : public PathDialog {
  public:
    struct Settings {
        std::string title{}; // the text above the folder tree
        UINT options = 0;  // BIF_ flags
    };
    explicit FolderBrowser(Settings settings);

    std::optional<std::string> execute(HWND owner) override;

    [[nodiscard]] const Settings& settings() const { return settings_; }
    // The folder last returned (empty before the first); the next run opens on it.
    [[nodiscard]] const std::string& folder() const { return folder_; }

  private:
    static int CALLBACK callback(HWND dialog, UINT message, LPARAM lparam, LPARAM data);

    Settings settings_;
    std::string folder_{};
};

} // namespace win
