/*
 * Turns client points and text into synthetic mouse and keyboard input through SendInput, which
 * goes to whichever window is in the foreground. bring_to_front has to succeed first for the input
 * to reach the window under test. window_at and control_at let a caller see whether a point is
 * covered, and click turns the point into absolute coordinates. settle gives the window's thread
 * time to process each batch before the caller looks at the result.
 */
#include "user_input.h"

#include <array>
#include <chrono>
#include <span>
#include <thread>

#include "common/utf8.h"

namespace e2e {
namespace {

void send(std::span<INPUT> inputs) {
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

INPUT key_input(WORD virtual_key, WORD scan, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    return input;
}

// Absolute mouse coordinates run from 0 to 65535 across the primary screen.
LONG normalised(LONG pixel, int screen_size) {
    // Computed in long long and rounded. Example on a 1920-pixel screen: pixel 1919 gives
    // (1919*65535+960)/1919 = 65535, the right edge, and pixel 0 gives 0.
    return static_cast<LONG>((static_cast<long long>(pixel) * 65535 + screen_size / 2) / (screen_size - 1));
}

} // namespace

bool bring_to_front(HWND window) {
    // SetForegroundWindow can be refused, so this tries 20 times, each try waiting at least 30 ms
    // in settle plus 50 ms, about 1.6 seconds before it gives up.
    for (int attempt = 0; attempt < 20; ++attempt) {
        SetForegroundWindow(window);
        BringWindowToTop(window);
        settle(window);
        if (GetForegroundWindow() == window)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

HWND window_at(HWND window, POINT client_point) {
    POINT screen = client_point;
    ClientToScreen(window, &screen);
    // WindowFromPoint sees whatever window is on top, including windows of other processes, so
    // comparing its result with control_at shows whether the point is covered.
    return WindowFromPoint(screen);
}

HWND control_at(HWND window, POINT client_point) {
    HWND current = window;
    POINT point = client_point;
    for (;;) {
        // Goes down one level per pass and maps the point into each child's client coordinates. It
        // stops when no visible child holds the point (the window itself comes back) or when the
        // point lies outside it (null), and then returns the last window reached.
        const HWND child = ChildWindowFromPointEx(current, point, CWP_SKIPINVISIBLE);
        if (child == nullptr || child == current)
            return current;
        MapWindowPoints(current, child, &point, 1);
        current = child;
    }
}

void click(HWND window, POINT client_point) {
    POINT screen = client_point;
    ClientToScreen(window, &screen);
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    std::array<INPUT, 3> inputs{};
    // All three events carry the same position, so the press and release land where the move went.
    for (INPUT& input : inputs) {
        input.type = INPUT_MOUSE;
        input.mi.dx = normalised(screen.x, width);
        input.mi.dy = normalised(screen.y, height);
    }
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    send(inputs);
    settle(window);
}

void press_key(WORD virtual_key, bool shift) {
    // Both the virtual key and the scan code are sent, so a program that reads either one sees the
    // key.
    const WORD scan = static_cast<WORD>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
    const WORD shift_scan = static_cast<WORD>(MapVirtualKeyW(VK_SHIFT, MAPVK_VK_TO_VSC));
    // Navigation keys are extended keys on a real keyboard; the edit control tells them apart by it.
    const bool extended = virtual_key == VK_END || virtual_key == VK_HOME || virtual_key == VK_DELETE ||
                          virtual_key == VK_LEFT || virtual_key == VK_RIGHT;
    const DWORD extra = extended ? KEYEVENTF_EXTENDEDKEY : 0;
    std::array<INPUT, 4> inputs{};
    std::size_t count = 0;
    if (shift)
        inputs[count++] = key_input(VK_SHIFT, shift_scan, 0);
    inputs[count++] = key_input(virtual_key, scan, extra);
    inputs[count++] = key_input(virtual_key, scan, extra | KEYEVENTF_KEYUP);
    if (shift)
        inputs[count++] = key_input(VK_SHIFT, shift_scan, KEYEVENTF_KEYUP);
    send(std::span(inputs.data(), count));
}

void type_text(std::string_view utf8) {
    for (const char32_t code_point : disc::decode_utf8(utf8)) {
        // Characters outside the basic plane travel as two UTF-16 units.
        std::array<WORD, 2> units{};
        std::size_t unit_count = 1;
        // Example: U+1F600 gives offset 0xF600, then units 0xD83D and 0xDE00.
        if (code_point > 0xFFFF) {
            const char32_t offset = code_point - 0x10000;
            units[0] = static_cast<WORD>(0xD800 + (offset >> 10));
            units[1] = static_cast<WORD>(0xDC00 + (offset & 0x3FF));
            unit_count = 2;
        } else {
            units[0] = static_cast<WORD>(code_point);
        }
        for (std::size_t i = 0; i < unit_count; ++i) {
            // With KEYEVENTF_UNICODE the virtual key is zero and the UTF-16 unit travels in the
            // scan field, so the text does not depend on the keyboard layout.
            std::array<INPUT, 2> inputs = {key_input(0, units[i], KEYEVENTF_UNICODE),
                                           key_input(0, units[i], KEYEVENTF_UNICODE | KEYEVENTF_KEYUP)};
            send(inputs);
        }
    }
}

void settle(HWND window) {
    // A round trip to the window's thread, then a moment for it to take the queued input; callers
    // that need the input's effect poll for it.
    DWORD_PTR result = 0;
    // A hung window ends the call after at most 5 seconds and the result is ignored, so settle
    // does not block longer than that plus the sleep.
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

} // namespace e2e
