// A small writer of JSON text for reports: objects and arrays, two spaces of indent per level,
// members in the order written. Strings are taken as bytes: printable ASCII stays as it is, and
// every other byte is written as \u00NN (a control character, or the Latin-1 character of that
// number), so that any header bytes give valid JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ipbin {

class JsonWriter {
  public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The member name of the next value inside an object.
    void key(std::string_view name);
    void string(std::string_view bytes);
    void number(std::int64_t value);
    void boolean(bool value);
    void null();

    // The text written so far, ended with a newline once the outermost value is closed.
    [[nodiscard]] const std::string& text() const { return text_; }

  private:
    void before_value();
    void open(char bracket);
    void close(char bracket);
    void newline();
    void quoted(std::string_view bytes);

    std::string text_;
    std::vector<bool> has_members_; // one entry per open object or array
    bool after_key_ = false;
};

} // namespace ipbin
