// -sort FILE: where file data goes in the image. Each line is a path glob, one space or tab, and a
// weight (a whole number, negative allowed); the path may hold spaces, the weight ends the line.
// A file takes the weight of the first line whose glob matches its path as formed from the
// pathspec (or, for a glob starting with '/', its absolute path); others weigh 0. Files of higher
// weight come first; equal weights keep the usual order (folder by folder, in recorded order).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
    std::vector<SortRule> rules_;
    std::string working_folder_; // for absolute globs, when the file has any
};

// Reads and parses a sort file; throws disc::Error naming it.
[[nodiscard]] SortWeights read_sort_file(const std::string& path);

} // namespace disc::iso
