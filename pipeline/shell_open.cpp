/*
 * Forwards ShellOpener::open to ShellExecuteA; system_shell_opener returns one function-local
 * static instance, built on first use and shared by all callers.
 */
#include "pipeline/shell_open.h"

#include <shellapi.h>

namespace pipeline {
namespace {

class SystemShellOpener final : public ShellOpener {
  public:
    void open(HWND owner, const std::string& file, int show_command) override {
        ShellExecuteA(owner, "open", file.c_str(), "", "", show_command);
    }
};

} // namespace

ShellOpener& system_shell_opener() {
    static SystemShellOpener opener;
    return opener;
}

} // namespace pipeline
