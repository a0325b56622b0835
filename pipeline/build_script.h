// The work behind Make: writing start.bat into the temp folder and asking the shell to open it.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

#include "pipeline/job_values.h"
#include "pipeline/shell_open.h"

namespace pipeline {

// The script's fixed file name inside the temp folder.
inline constexpr const char* kScriptName = "start.bat";

// An input/output failure while writing the script; what() is the system's description of it.
class ScriptWriteError : public std::runtime_error {
  public:
    ScriptWriteError(const std::string& description, unsigned long code)
        : std::runtime_error(description), code_(code) {}
    [[nodiscard]] unsigned long code() const { return code_; }

  private:
    unsigned long code_;
};

// Writes start.bat into the temp folder and opens it through `opener` (verb "open", SW_SHOWNORMAL).
// A value that cannot be carried safely into the script is reported in an "Error" box and nothing is
// written or opened. Throws ScriptWriteError when creating, writing or closing the file fails; the
// script is then not opened.
void RunBuildScript(const JobValues& values, HWND owner, ShellOpener& opener);

} // namespace pipeline
