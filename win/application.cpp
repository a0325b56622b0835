#include "win/application.h"

#include <cstdlib>
#include <vector>

namespace win {

std::string error_box_text(std::string message) {
    // Compared as unsigned bytes, so the letters of the upper half of the code page count too.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        message += '.';
    return message;
}

Application& Application::instance() {
    static Application application;
    return application;
}

std::string Application::exe_name() const {
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2); // truncated: try again with room to spare
    }
}

void Application::set_title(std::string title) {
    title_ = std::move(title);
}

void Application::set_main_window(std::function<HWND()> handle_on_demand) {
    main_window_ = std::move(handle_on_demand);
}

HWND Application::main_window_handle() {
    return main_window_ ? main_window_() : nullptr;
}

void Application::terminate(int exit_code) {
    std::exit(exit_code);
}

void Application::show_exception(const std::exception& error) {
    const std::string text = error_box_text(error.what());
    MessageBoxA(main_window_handle(), text.c_str(), title_.c_str(), MB_ICONERROR);
}

void Application::show_unknown_exception() noexcept {
    HWND owner = nullptr;
    try {
        owner = main_window_handle();
    } catch (...) {
        // No main window to own the box: it is shown on its own.
    }
    MessageBoxA(owner, "Unexpected error.", title_.c_str(), MB_ICONERROR);
}

} // namespace win
