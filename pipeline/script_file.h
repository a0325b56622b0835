// The script file on disk: created or truncated, written, closed, each step checked.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace pipeline {

// Owns the open file handle; move-only. Every failure throws ScriptWriteError.
class ScriptFile {
  public:
    // Creates the file, or truncates it when it exists.
    explicit ScriptFile(const std::string& path);
    ScriptFile(ScriptFile&& other) noexcept;
    ScriptFile& operator=(ScriptFile&& other) noexcept;
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;
    ~ScriptFile(); // closes without checking when close() was not reached

    void write(std::string_view bytes);
    void close();

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Creates or replaces `path` with exactly `bytes`.
void write_script_file(const std::string& path, std::string_view bytes);

} // namespace pipeline
