// -sort FILE: where file data goes in the image. Each line is a path glob, one space or tab, and a
// weight (a whole number, negative allowed); the path may hold spaces, the weight ends the line.
// Lines end in LF, CRLF or a bare CR.
// A file takes the weight of the first line whose glob matches its path as formed from the
// pathspec (or, for a glob starting with '/', its absolute path); others weigh 0. Files of higher
// weight come first; equal weights keep the usual order (folder by folder, in recorded order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace disc::iso {

struct SortRule {
    std::string pattern;
    std::int32_t weight = 0;
};

class SortWeights {
  public:
    SortWeights() = default;
    // `text` is the file's content; `file` names it in messages ("FILE:LINE: reason").
    SortWeights(std::string_view text, const std::string& file);
    [[nodiscard]] bool empty() const { return rules_.empty(); }
    [[nodiscard]] std::int32_t weight_of(const std::string& native_path) const;
    [[nodiscard]] const std::vector<SortRule>& rules() const { return rules_; }

  private:
    // Transparent hashing, so that a path's leading part is looked up without a copy.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // The lowest-numbered rule that matches `path` among those whose literal start `path` begins with
    // (only absolute rules when `absolute_only`), if lower than `best`.
    void find_first_match(const std::string& path, bool absolute_only, std::size_t& best) const;

    std::vector<SortRule> rules_;
    std::vector<bool> absolute_; // per rule: its glob is an absolute path
    std::string working_folder_; // for absolute globs, when the file has any
    // Rule numbers, ascending, by the literal text their glob starts with (all of it for a plain
    // path), so that a file is matched only against the rules that can match it.
    std::unordered_map<std::string, std::vector<std::size_t>, TextHash, std::equal_to<>> by_literal_start_;
    std::vector<std::size_t> literal_start_lengths_; // the distinct lengths of those texts, ascending
};

// Reads and parses a sort file; throws disc::Error naming it.
[[nodiscard]] SortWeights read_sort_file(const std::string& path);

} // namespace disc::iso
