/*
 * Implements ConsoleSession on the Win32 console API. The constructor leaves the driver's own
 * console, retries attaching to the target process's console for up to ten seconds, then opens
 * CONIN$ and CONOUT$; the destructor closes both and detaches. screen_lines reads the output
 * buffer row by row, and press_enter writes key events into the input buffer. Since a process has
 * at most one console, a session must end before another one is attached.
 */
#include "console_session.h"

#include <array>
#include <chrono>
#include <thread>

#include "common/error.h"
#include "common/utf8.h"

namespace e2e {
namespace {

KernelHandle open_console_device(const wchar_t* name) {
    KernelHandle device(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (!device)
        throw disc::Error("cannot open the console: " + disc::last_system_error());
    return device;
}

} // namespace

ConsoleSession::ConsoleSession(DWORD process_id) {
    // AttachConsole fails while the caller still has a console, so the driver drops its own first.
    FreeConsole();
    // A freshly started interpreter gets its console a moment after the process appears.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!AttachConsole(process_id)) {
        // The error is taken right after the failed attach, before any other call can replace it.
        const std::string reason = disc::last_system_error();
        if (std::chrono::steady_clock::now() >= deadline)
            throw disc::Error("cannot attach to the console of process " + std::to_string(process_id) + ": " +
                              reason);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    try {
        input_ = open_console_device(L"CONIN$");
        output_ = open_console_device(L"CONOUT$");
    } catch (...) {
        FreeConsole();
        throw;
    }
}

ConsoleSession::~ConsoleSession() {
    // The device handles are closed before detaching from the console they were opened on.
    input_.reset();
    output_.reset();
    FreeConsole();
}

std::vector<std::string> ConsoleSession::screen_lines() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output_.get(), &info))
        throw disc::Error("cannot read the console: " + disc::last_system_error());
    std::vector<std::string> lines;
    const auto width = static_cast<DWORD>(info.dwSize.X);
    std::wstring row(width, L' ');
    std::wstring logical;
    // Rows below the cursor hold nothing written yet, so reading stops at the cursor's row.
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        if (!ReadConsoleOutputCharacterW(output_.get(), row.data(), width, COORD{0, y}, &read))
            throw disc::Error("cannot read the console: " + disc::last_system_error());
        std::wstring text = row.substr(0, read);
        // A row filled to its last column continues on the next one: the console wrapped it.
        const bool wrapped = read == width && !text.empty() && text.back() != L' ';
        // For an all-space row, find_last_not_of gives npos, and npos plus one wraps to zero, so
        // the whole row is erased.
        text.erase(text.find_last_not_of(L' ') + 1);
        logical += text;
        if (!wrapped) {
            lines.push_back(disc::narrow(logical));
            logical.clear();
        }
    }
    // A last row that filled its width has no following row to end it, so it is added here.
    if (!logical.empty())
        lines.push_back(disc::narrow(logical));
    return lines;
}

void ConsoleSession::press_enter() const {
    // One key-down record and one key-up record, the pair a real keypress produces.
    std::array<INPUT_RECORD, 2> records{};
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].EventType = KEY_EVENT;
        KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
        key.bKeyDown = i == 0;
        key.wRepeatCount = 1;
        key.wVirtualKeyCode = VK_RETURN;
        key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC));
        key.uChar.UnicodeChar = L'\r';
    }
    DWORD written = 0;
    // Writing fewer records than both also counts as failure.
    if (!WriteConsoleInputW(input_.get(), records.data(), static_cast<DWORD>(records.size()), &written) ||
        written != records.size())
        throw disc::Error("cannot press a key in the console: " + disc::last_system_error());
}

HWND ConsoleSession::window() const {
    return GetConsoleWindow();
}

} // namespace e2e
