// The bytes of one directory's extent: its "." and ".." records, then one record per entry,
// packed so that no record crosses a sector boundary. Used twice with the same input: by the
// layout to learn sizes (addresses still zero) and by the writer with the final addresses.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "image_tree.h"
#include "rock_ridge.h"

namespace disc::iso {

using DataExtents = std::unordered_map<const SourceNode*, std::uint32_t>;
// Files whose data several names in the image share (hard links): how many names, the Rock
// Ridge link count. Files not listed have one.
using SharedNames = std::unordered_map<const SourceNode*, std::uint32_t>;

struct ExtentContext {
    bool rock_ridge = false;        // primary tree of a -rock image
    const DataExtents* data = nullptr;
    ContinuationAreas* continuation = nullptr; // needed with rock_ridge
    const SharedNames* shared = nullptr;
};

[[nodiscard]] std::vector<std::uint8_t> directory_extent(const ImageDirectory& directory, const ExtentContext& context);

// Rock Ridge link count of a directory: itself, its "." and one per subdirectory.
[[nodiscard]] std::uint32_t directory_links(const ImageDirectory& directory);

} // namespace disc::iso
