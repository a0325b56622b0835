// Test doubles for what the windows hand work to: the shell and the path dialogs.
#pragma once

#include "pipeline/shell_open.h"
#include "win/path_dialogs.h"

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

struct ShellRequest {
    HWND owner = nullptr;
    std::string file;
    int show_command = -1;
};

class RecordingShell final : public pipeline::ShellOpener {
  public:
    void open(HWND owner, const std::string& file, int show_command) override {
        requests.push_back({owner, file, show_command});
    }
    std::vector<ShellRequest> requests;
};

// Answers each run with the next scripted answer (nothing: the user cancelled) and records the owner.
class ScriptedDialog final : public win::PathDialog {
  public:
    std::optional<std::string> execute(HWND owner) override {
        owners.push_back(owner);
        if (failure) {
            throw std::runtime_error(*failure);
        }
        if (answers.empty()) {
            return std::nullopt;
        }
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<std::string>> answers;
    std::optional<std::string> failure;
    std::vector<HWND> owners;
};

} // namespace test_support
