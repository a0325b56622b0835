/*
 * Routes each message of the user-interface thread through dispatch_message, which gives a
 * key-preview form its character keys first, then the form's dialog navigation, then normal
 * translation and dispatch. run_message_loop blocks on GetMessageW until the caller's condition or
 * WM_QUIT ends it, while process_pending_messages empties the queue without waiting.
 */
#include "win/message_loop.h"

#include "win/form.h"
#include "win/window.h"

namespace win {
namespace {

Form* form_of(HWND window) {
    if (window == nullptr) {
        return nullptr;
    }
    // A message for any child is attributed to its top-level window; a root that is not a Form
    // object gives null.
    return dynamic_cast<Form*>(window_object(GetAncestor(window, GA_ROOT)));
}

// The character a key-down message will produce, or 0 for keys without one.
wchar_t character_of(const MSG& message) {
    BYTE keys[256]{};
    if (GetKeyboardState(keys) == FALSE) {
        return 0;
    }
    wchar_t produced[4]{};
    // Bits 16 to 23 of lParam hold the scan code.
    const UINT scan_code = (static_cast<UINT>(message.lParam) >> 16) & 0xFFU;
    // Flag 4: leave the keyboard's dead-key state as it is.
    const int count = ToUnicode(static_cast<UINT>(message.wParam), scan_code, keys, produced, 4, 4);
    // Dead keys and keys that produce two or more characters count as producing none.
    return count == 1 ? produced[0] : L'\0';
}

} // namespace

void dispatch_message(MSG& message) {
    Form* form = form_of(message.hwnd);
    if (form != nullptr && form->key_preview() && message.message == WM_KEYDOWN) {
        const wchar_t key = character_of(message);
        if (key != L'\0' && form->on_key_press(key)) {
            return;
        }
    }
    if (form != nullptr && IsDialogMessageW(form->handle(), &message) != FALSE) {
        return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

int run_message_loop(const std::function<bool()>& finished) {
    MSG message{};
    // An empty condition never ends the loop, so then only WM_QUIT does.
    while (!(finished && finished())) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            const int exit_code = got == 0 ? static_cast<int>(message.wParam) : 1;
            if (finished) {
                PostQuitMessage(exit_code);
            }
            return exit_code;
        }
        dispatch_message(message);
    }
    return 0;
}

bool process_pending_messages() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        dispatch_message(message);
    }
    return true;
}

} // namespace win
