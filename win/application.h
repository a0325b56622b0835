// The application object: the running executable's name, the title used for the taskbar and
// error boxes, the main window (created on demand), the default error box and ending the process.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace win {

// The text the default error box shows for an error message: a full stop is added when the
// message ends in a character that sorts after '.', a letter or a digit for instance.
[[nodiscard]] std::string error_box_text(std::string message);

class Application {
  public:
    static Application& instance();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Full path of the running executable in the ANSI code page.
    [[nodiscard]] std::string exe_name() const;

    // Taskbar text and the caption of the default error box.
    void set_title(std::string title);
    [[nodiscard]] const std::string& title() const { return title_; }

    // The main form registers a function that returns its window handle, creating the window if needed.
    void set_main_window(std::function<HWND()> handle_on_demand);
    // The main window's handle, created on demand; null when no main window is registered.
    [[nodiscard]] HWND main_window_handle();

    // Ends the process now with the normal shutdown (static objects are destroyed, atexit runs).
    [[noreturn]] void terminate(int exit_code);

    // The default error box: the error's text, the application title as caption, the error icon,
    // owned by the main window.
    void show_exception(const std::exception& error);

    // Runs `action`; an exception it throws is shown in the default error box instead of escaping.
    template <class Action> void guarded(Action&& action) noexcept {
        try {
            std::forward<Action>(action)();
        } catch (const std::exception& error) {
            show_exception(error);
        } catch (...) {
            show_unknown_exception();
        }
    }

    // The default error box for an error that carries no description.
    void show_unknown_exception() noexcept;

  private:
    Application() = default;

    std::string title_;
    std::function<HWND()> main_window_;
};

} // namespace win
