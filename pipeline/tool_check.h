// The start-up check of the tool set and the message box it reports with.
#pragma once

#include <string>

namespace pipeline {

// Returns when the tools folder and every file of RequiredTools are present; otherwise shows one
// "Error" box naming the first thing missing and ends the process with exit code 1.
void VerifyTools();

// MessageBoxA owned by the main window (its handle is created on demand); returns the button pressed.
int ShowBox(const std::string& text, const std::string& caption, unsigned flags);

} // namespace pipeline
