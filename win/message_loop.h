// The message loop of the user-interface thread, shared by the main window and modal forms.
#pragma once

#include <windows.h>

#include <functional>

namespace win {

// Handles one message the way our forms expect: a form with key preview sees character keys
// first, then Tab, Shift+Tab and mnemonics move between controls (IsDialogMessage), and
// anything else is translated and dispatched.
void dispatch_message(MSG& message);

// Runs until `finished` returns true (checked after each message) or WM_QUIT arrives. A WM_QUIT
// seen by a nested loop is posted again so that the outer loop ends too. Returns the exit code
// carried by WM_QUIT, or 0.
int run_message_loop(const std::function<bool()>& finished = {});

// Handles every message already waiting, without blocking; returns false once WM_QUIT was seen.
bool process_pending_messages();

} // namespace win
