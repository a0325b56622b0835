// The driver's conversation with the test script: one request line in, one reply out, UTF-8.
// The pipe handles are taken once at start, before any console is attached or freed, so that
// attaching to the build script's console never redirects the conversation.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

class LineChannel {
  public:
    LineChannel();

    // The next request split at tabs; nothing when the other side has closed the pipe.
    std::optional<std::vector<std::string>> read_request();
    // Writes the fields joined by tabs as one line.
    void reply(const std::vector<std::string>& fields);

  private:
    HANDLE input_;
    HANDLE output_;
    std::string pending_;
};

} // namespace e2e
