// A small helper for scripts/screenshot-window: finds the running program's windows and
// presses their buttons from outside, the way a user would with the mouse.
//   tarnwick_window_poke main-rect     waits for the main window; prints "left top width height"
//   tarnwick_window_poke open-about    presses About; waits for the About box; prints its rectangle
//   tarnwick_window_poke close-about   closes the About box
//   tarnwick_window_poke exit          presses Exit
#include "ui/main_ids.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

HWND wait_for(const wchar_t* class_name) {
    for (int i = 0; i < 300; ++i) {
        HWND window = FindWindowW(class_name, nullptr);
        if (window != nullptr && IsWindowVisible(window)) {
            Sleep(500); // let it paint
            return window;
        }
        Sleep(100);
    }
    std::fprintf(stderr, "tarnwick_window_poke: the window did not appear\n");
    return nullptr;
}

int print_rect(HWND window) {
    if (window == nullptr) {
        return 1;
    }
    RECT frame{};
    GetWindowRect(window, &frame);
    std::printf("%ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "main-rect") {
        return print_rect(wait_for(ui::kMainFormClass));
    }
    if (command == "open-about") {
        HWND main = wait_for(ui::kMainFormClass);
        if (main == nullptr) {
            return 1;
        }
        SetCursorPos(0, 0); // away from the box, so that no tooltip covers it
        PostMessageW(GetDlgItem(main, ui::main_id::BitBtn1), BM_CLICK, 0, 0);
        return print_rect(wait_for(ui::kAboutBoxClass));
    }
    if (command == "close-about") {
        HWND about = FindWindowW(ui::kAboutBoxClass, nullptr);
        return about != nullptr && PostMessageW(about, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (command == "exit") {
        HWND main = wait_for(ui::kMainFormClass);
        return main != nullptr && PostMessageW(GetDlgItem(main, ui::main_id::BitBtn3), BM_CLICK, 0, 0) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: tarnwick_window_poke main-rect|open-about|close-about|exit\n");
    return 2;
}
