// Shell wildcard patterns as exclusions and sort files use them: `*` (any run of bytes, '/'
// included), `?` (one byte), `[abc]`, `[a-z]`, `[!abc]` or `[^abc]`, and `\` before a character
// that should match itself.
#pragma once

#include <string_view>

namespace disc::iso {

[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view text);

} // namespace disc::iso
