// Keyboard and mouse input as a user gives it: SendInput into the foreground window, with points
// given in the client coordinates of the window under test.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace e2e {

// Brings `window` to the front and gives it the keyboard; false when it would not come forward.
bool bring_to_front(HWND window);

// The window a click at a client point of `window` would reach, whatever window is on top there.
HWND window_at(HWND window, POINT client_point);

// The deepest visible control of `window` itself at one of its client points.
HWND control_at(HWND window, POINT client_point);

// A left click at a client point of `window`.
void click(HWND window, POINT client_point);

// Presses and releases one key, with Shift held when asked.
void press_key(WORD virtual_key, bool shift = false);

// Types UTF-8 text character by character as Unicode keyboard input.
void type_text(std::string_view utf8);

// Lets the input reach its window before the next step looks at the result.
void settle(HWND window);

} // namespace e2e
