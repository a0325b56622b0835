// Drives the program's window as a user would, on request of the end-to-end test script.
// Requests arrive one per line on standard input (tab-separated, UTF-8); each gets one reply line,
// "ok" followed by its results or "error" followed by the reason. Coordinates are client pixels of
// the program's main window.
//
//   launch EXE TEMP        start the program with its own temp folder; ok PID CAPTION WIDTH HEIGHT
//   describe X Y           the window's control at a point; ok CLASS TEXT
//   click X Y              left click on a point; ok CLASS TEXT (of the control clicked)
//   type X Y TEXT          click a field, clear it (End, Shift+Home, Delete), type; ok FIELD-TEXT
//   key NAME [shift]       press tab, space, enter or escape; ok
//   focus                  the control that has the keyboard; ok CLASS TEXT
//   scripts                command interpreters the program started; ok PID...
//   console-text PID       ok LINE... (the screen of that interpreter's console)
//   console-enter PID      press Enter in that console; ok
//   console-close PID      close that console's window; ok closed|terminated
//   wait-exit MS           ok CODE, or error when the program still runs
//   terminate              end the program and its interpreters at once (clean-up after a failure)
//   quit
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/utf8.h"
#include "console_session.h"
#include "line_channel.h"
#include "program_process.h"
#include "user_input.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Fields = std::vector<std::string>;

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string class_of(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return disc::narrow(name);
}

// The text of a window of another process, asked of the window itself (an edit's contents).
std::string text_of(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                             5000, &copied))
        return {};
    text.resize(copied);
    return disc::narrow(text);
}

HWND focused_control(HWND main_window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(main_window, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

int number(const std::string& text) {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used != text.size())
        throw std::invalid_argument("not a number: " + text);
    return value;
}

WORD key_named(const std::string& name) {
    if (name == "tab")
        return VK_TAB;
    if (name == "space")
        return VK_SPACE;
    if (name == "enter")
        return VK_RETURN;
    if (name == "escape")
        return VK_ESCAPE;
    throw std::invalid_argument("unknown key: " + name);
}

class Driver {
  public:
    // Handles one request; false once the conversation is over.
    bool handle(const Fields& request, LineChannel& channel) {
        const std::string& verb = request.at(0);
        if (verb == "quit") {
            channel.reply({"ok"});
            return false;
        }
        channel.reply(answer(verb, request));
        return true;
    }

  private:
    Fields answer(const std::string& verb, const Fields& request) {
        if (verb == "launch")
            return launch(disc::widen(request.at(1)), disc::widen(request.at(2)));
        if (verb == "describe") {
            const HWND control = control_at(main_window(), point(request));
            return {"ok", class_of(control), text_of(control)};
        }
        if (verb == "click")
            return click_at(point(request));
        if (verb == "type")
            return type_into(point(request), request.at(3));
        if (verb == "key") {
            front();
            press_key(key_named(request.at(1)), request.size() > 2 && request[2] == "shift");
            settle(main_window());
            return {"ok"};
        }
        if (verb == "focus") {
            const HWND control = focused_control(main_window());
            return {"ok", class_of(control), text_of(control)};
        }
        if (verb == "scripts") {
            Fields reply{"ok"};
            for (const DWORD id : descendant_processes(program().id(), L"cmd.exe"))
                reply.push_back(std::to_string(id));
            return reply;
        }
        if (verb == "console-text") {
            const ConsoleSession console(static_cast<DWORD>(number(request.at(1))));
            Fields reply{"ok"};
            for (std::string& line : console.screen_lines())
                reply.push_back(std::move(line));
            return reply;
        }
        if (verb == "console-enter") {
            const ConsoleSession console(static_cast<DWORD>(number(request.at(1))));
            console.press_enter();
            return {"ok"};
        }
        if (verb == "console-close")
            return close_console(static_cast<DWORD>(number(request.at(1))));
        if (verb == "wait-exit") {
            const std::optional<DWORD> code = program().wait_for_exit(std::chrono::milliseconds(number(request.at(1))));
            if (!code)
                return {"error", "the program is still running"};
            return {"ok", std::to_string(*code)};
        }
        if (verb == "terminate")
            return terminate();
        throw std::invalid_argument("unknown request: " + verb);
    }

    Fields launch(const std::wstring& exe, const std::wstring& temp_folder) {
        program_ = std::make_unique<ProgramProcess>(exe, temp_folder);
        main_window_ = program_->wait_for_main_window(30s);
        if (main_window_ == nullptr) {
            const std::optional<DWORD> code = program_->wait_for_exit(0ms);
            if (code)
                return {"error", "the program ended with exit code " + std::to_string(*code) + " without a window"};
            return {"error", "the program showed no window within 30 seconds"};
        }
        RECT client{};
        GetClientRect(main_window_, &client);
        return {"ok", std::to_string(program_->id()), text_of(main_window_), std::to_string(client.right),
                std::to_string(client.bottom)};
    }

    // The control at a point, once the window is in front and nothing else covers that point.
    HWND reachable_control(POINT where) {
        front();
        const HWND control = control_at(main_window(), where);
        const HWND hit = window_at(main_window(), where);
        if (hit != control)
            throw std::runtime_error("another window (" + class_of(hit) + ") covers " + class_of(control) + " at " +
                                     std::to_string(where.x) + "," + std::to_string(where.y));
        return control;
    }

    Fields click_at(POINT where) {
        const HWND control = reachable_control(where);
        // Read before the click: a click on Exit takes the control away.
        Fields reply{"ok", class_of(control), text_of(control)};
        click(main_window(), where);
        return reply;
    }

    Fields type_into(POINT where, const std::string& text) {
        const HWND field = reachable_control(where);
        click(main_window(), where);
        if (!wait_until([&] { return focused_control(main_window()) == field; }, 5s))
            return {"error", "the click did not give the field at " + std::to_string(where.x) + "," +
                                 std::to_string(where.y) + " the keyboard (" + class_of(field) + ")"};
        press_key(VK_END);
        press_key(VK_HOME, true);
        press_key(VK_DELETE);
        if (!wait_until([&] { return text_of(field).empty(); }, 5s))
            return {"error", "End, Shift+Home, Delete left \"" + text_of(field) + "\" in the field"};
        type_text(text);
        // The field may hold fewer characters than typed (a length limit); then the wait runs out.
        wait_until([&] { return text_of(field) == text; }, 3s);
        return {"ok", text_of(field)};
    }

    Fields close_console(DWORD interpreter) {
        HWND console_window = nullptr;
        {
            const ConsoleSession console(interpreter);
            console_window = console.window();
        }
        KernelHandle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, interpreter));
        if (!process)
            return {"ok", "ended"};
        if (console_window != nullptr) {
            PostMessageW(console_window, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0)
                return {"ok", "closed"};
        }
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 10000);
        return {"ok", "terminated"};
    }

    Fields terminate() {
        for (const DWORD id : descendant_processes(program().id(), L"cmd.exe")) {
            const KernelHandle interpreter(OpenProcess(PROCESS_TERMINATE, FALSE, id));
            if (interpreter)
                TerminateProcess(interpreter.get(), 1);
        }
        program().terminate();
        return {"ok"};
    }

    void front() {
        if (!bring_to_front(main_window()))
            throw std::runtime_error("the program's window would not come to the front");
    }

    static POINT point(const Fields& request) { return POINT{number(request.at(1)), number(request.at(2))}; }

    ProgramProcess& program() {
        if (!program_)
            throw std::logic_error("no program has been launched");
        return *program_;
    }
    HWND main_window() {
        program();
        return main_window_;
    }

    std::unique_ptr<ProgramProcess> program_;
    HWND main_window_ = nullptr;
};

int run() {
    LineChannel channel;
    Driver driver;
    while (const std::optional<Fields> request = channel.read_request()) {
        try {
            if (!driver.handle(*request, channel))
                break;
        } catch (const std::exception& error) {
            channel.reply({"error", error.what()});
        }
    }
    return 0;
}

} // namespace
} // namespace e2e

int main() {
    try {
        return e2e::run();
    } catch (const std::exception&) {
        return 1;
    }
}
