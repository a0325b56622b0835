/*
 * Parses a sort file into ordered rules, each a glob and a weight, and gives a path the weight of
 * the lowest-numbered rule that matches it. Rules are grouped by the literal text their glob
 * starts with, the part before the first * ? [ or \. weight_of therefore looks up only the groups
 * whose key the path begins with, trying each distinct key length. Absolute globs are also tried
 * against the path made absolute with the working folder, which is read once during parsing and
 * only when some rule needs it.
 */
#include "sort_weights.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <vector>

#include "common/error.h"
#include "common/file_io.h"
#include "common/utf8.h"
#include "glob_match.h"

namespace disc::iso {

namespace {

bool parse_weight(std::string_view text, std::int32_t& weight) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // At most 10 digits, so the int64 cannot overflow before the range check. "-2147483648" is
    // accepted, while "2147483648" is rejected.
    if (text.empty() || text.size() > 10)
        return false;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    value = negative ? -value : value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return false;
    weight = static_cast<std::int32_t>(value);
    return true;
}

bool is_absolute(std::string_view path) {
    // A leading '/' or '\', or a drive form such as "C:\" or "C:/", counts as absolute.
    return (!path.empty() && (path.front() == '/' || path.front() == '\\')) ||
           (path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/'));
}

std::string current_folder() {
    const std::u8string text = std::filesystem::current_path().u8string();
    return glob_path(std::string(text.begin(), text.end()));
}

} // namespace

SortWeights::SortWeights(std::string_view text, const std::string& file) {
    text = without_byte_order_mark(text); // as editors on Windows save a file in UTF-8
    std::size_t line_number = 0;
    while (!text.empty()) {
        ++line_number;
        // A line ends at LF, CR or CRLF.
        const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
        const std::string_view line = text.substr(0, end);
        const std::size_t ending = text.substr(end).starts_with("\r\n") ? 2 : 1;
        // The min handles a last line with no line ending, where end + 1 would pass the end of the
        // text.
        text.remove_prefix(std::min(end + ending, text.size()));
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        // The last space or tab splits the line, so the path itself may contain spaces: "my
        // file.bin 5" gives the pattern "my file.bin" and weight 5. A gap at position 0 means
        // there is no path.
        const std::size_t gap = line.find_last_of(" \t");
        SortRule rule;
        if (gap == std::string_view::npos || gap == 0 || !parse_weight(line.substr(gap + 1), rule.weight))
            throw Error(file + ":" + std::to_string(line_number) + ": expected a path, one space or tab, and a whole "
                        "number as the weight");
        rule.pattern = glob_path(line.substr(0, gap));
        absolute_.push_back(is_absolute(rule.pattern));
        if (absolute_.back() && working_folder_.empty())
            working_folder_ = current_folder();
        // When the glob has no special character, find_first_of returns npos and the whole pattern
        // becomes the key. Rules are appended in file order, so each list stays ascending.
        by_literal_start_[rule.pattern.substr(0, rule.pattern.find_first_of("*?[\\"))].push_back(
            rules_.size());
        rules_.push_back(std::move(rule));
    }
    for (const auto& [start, numbers] : by_literal_start_)
        literal_start_lengths_.push_back(start.size());
    // Sorted and made distinct, so that find_first_match can stop once a length exceeds the path's
    // length.
    std::sort(literal_start_lengths_.begin(), literal_start_lengths_.end());
    literal_start_lengths_.erase(std::unique(literal_start_lengths_.begin(), literal_start_lengths_.end()),
                                 literal_start_lengths_.end());
}

// Within one key's list, the first rule that matches is that list's lowest. Across keys, `best`
// keeps the lowest found so far, and rules at or above it are skipped.
void SortWeights::find_first_match(const std::string& path, bool absolute_only, std::size_t& best) const {
    for (const std::size_t length : literal_start_lengths_) {
        if (length > path.size())
            break;
        const auto found = by_literal_start_.find(std::string_view(path).substr(0, length));
        if (found == by_literal_start_.end())
            continue;
        for (const std::size_t number : found->second) {
            if (number >= best)
                break;
            if ((!absolute_only || absolute_[number]) && glob_match(rules_[number].pattern, path)) {
                best = number;
                break;
            }
        }
    }
}

std::int32_t SortWeights::weight_of(const std::string& native_path) const {
    // The first line that matches gives the weight: a relative glob matches the path, an
    // absolute one the absolute path or the path itself.
    const std::string path = glob_path(native_path);
    // rules_.size() stands for "no match yet".
    std::size_t best = rules_.size();
    find_first_match(path, false, best);
    if (!working_folder_.empty())
        find_first_match(is_absolute(path) ? path : working_folder_ + "/" + path, true, best);
    return best < rules_.size() ? rules_[best].weight : 0;
}

SortWeights read_sort_file(const std::string& path) {
    InputFile file(path);
    const std::uint64_t size = file.size();
    constexpr std::uint64_t kLargestSortFile = std::uint64_t{64} << 20;
    // 64 << 20 bytes is 64 MiB. The limit is checked before the whole file is read into memory.
    if (size > kLargestSortFile)
        throw file_error(path, "is larger than 64 MiB; a sort file is a short text");
    std::string text(static_cast<std::size_t>(size), '\0');
    file.read_exact(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    return SortWeights(text, path);
}

} // namespace disc::iso
