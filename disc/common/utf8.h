// UTF-8 is the text encoding inside the tools; Windows APIs get UTF-16 at the edge.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace disc {

#ifdef _WIN32
[[nodiscard]] std::wstring widen(std::string_view utf8);
[[nodiscard]] std::string narrow(std::wstring_view utf16);
#endif

// Decodes UTF-8 into code points; invalid sequences become U+FFFD.
[[nodiscard]] std::u32string decode_utf8(std::string_view utf8);
[[nodiscard]] std::string encode_utf8(std::u32string_view text);

// `text` without the UTF-8 byte-order mark (EF BB BF) that some editors put at the start of a file.
[[nodiscard]] std::string_view without_byte_order_mark(std::string_view text);

// The program's arguments in UTF-8 (on Windows read from the wide command line,
// so names outside the ANSI code page arrive intact).
[[nodiscard]] std::vector<std::string> utf8_arguments(int argc, char** argv);

} // namespace disc
