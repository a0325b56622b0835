/*
 * Matches shell-style wildcard patterns against byte strings in a single left-to-right pass, with
 * a helper that evaluates one bracket expression at a time. glob_match keeps one backtrack point,
 * the last '*' it passed. On a mismatch it lets that star swallow one more byte of text and
 * retries from just after the star. glob_path turns '\\' into '/' on Windows only, so patterns and
 * paths compared this way should both pass through it.
 */
#include "glob_match.h"

#include <cstddef>

namespace disc::iso {

namespace {

// Matches the bracket expression at pattern[at] (just after '[') against c. Sets `next` to the
// position after the closing ']'; returns false in `valid` when there is none (then '[' is literal).
bool match_class(std::string_view pattern, std::size_t at, char c, std::size_t& next, bool& valid) {
    std::size_t i = at;
    bool negated = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negated = true;
        ++i;
    }
    bool matched = false;
    bool first = true;
    // `first` lets a ']' right after '[' or '[!' be a member instead of the end: "[]a]" matches
    // ']' or 'a'.
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        char low = pattern[i];
        if (low == '\\' && i + 1 < pattern.size())
            low = pattern[++i];
        char high = low;
        // A '-' followed by ']' is literal, so "[a-]" holds 'a' and '-'; bounds compare as
        // unsigned bytes.
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = pattern[i + 2];
            if (high == '\\' && i + 3 < pattern.size())
                high = pattern[++i + 2];
            i += 2;
        }
        const auto u = static_cast<unsigned char>(c);
        if (static_cast<unsigned char>(low) <= u && u <= static_cast<unsigned char>(high))
            matched = true;
        ++i;
    }
    // The loop stops at ']' or at the end of the pattern; only the former makes a valid class, and
    // next skips that ']'.
    valid = i < pattern.size();
    next = i + 1;
    return matched != negated;
}

} // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matching with one backtrack point: the last '*' seen.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star_p = std::string_view::npos;
    std::size_t star_t = 0;
    while (t < text.size()) {
        bool step = false;
        std::size_t next_p = p + 1;
        if (p < pattern.size()) {
            const char c = pattern[p];
            // Records the backtrack point; the star first matches nothing.
            if (c == '*') {
                star_p = p++;
                star_t = t;
                continue;
            }
            if (c == '?') {
                step = true;
            } else if (c == '[') {
                bool valid = false;
                std::size_t after = 0;
                const bool matched = match_class(pattern, p + 1, text[t], after, valid);
                if (valid) {
                    step = matched;
                    next_p = after;
                } else {
                    // Without a closing ']' the '[' matches only itself.
                    step = text[t] == '[';
                }
            } else if (c == '\\' && p + 1 < pattern.size()) {
                step = text[t] == pattern[p + 1];
                next_p = p + 2;
            } else {
                step = text[t] == c;
            }
        }
        if (step) {
            p = next_p;
            ++t;
        } else if (star_p != std::string_view::npos) {
            p = star_p + 1;
            t = ++star_t;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the text.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string glob_path(std::string_view path) {
    std::string out(path);
#ifdef _WIN32
    for (char& c : out)
        if (c == '\\')
            c = '/';
#endif
    return out;
}

} // namespace disc::iso
