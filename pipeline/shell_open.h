// Asking the Windows shell to open a file; an interface so that tests can watch the request.
#pragma once

#include <windows.h>

#include <string>

namespace pipeline {

class ShellOpener {
  public:
    virtual ~ShellOpener() = default;
    // Opens `file` (ANSI code page) with the "open" verb; the shell's answer is not examined.
    virtual void open(HWND owner, const std::string& file, int show_command) = 0;
};

// The real shell: ShellExecuteA(owner, "open", file, "", "", show_command).
ShellOpener& system_shell_opener();

} // namespace pipeline
