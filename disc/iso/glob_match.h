// Shell wildcard patterns as exclusions and sort files use them: `*` (any run of bytes, '/'
// included), `?` (one byte), `[abc]`, `[a-z]`, `[!abc]` or `[^abc]`, and `\` before a character
// that should match itself.
#pragma once

#include <string>
#include <string_view>

namespace disc::iso {

[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view text);

// A path or a path glob as matched: on Windows '\\' is a separator like '/' (and so no escape
// there), so that "cd_root/skip" and "cd_root\\skip" name the same folder.
[[nodiscard]] std::string glob_path(std::string_view path);

} // namespace disc::iso
