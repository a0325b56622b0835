// The second pass: writes the image exactly where the layout placed every part.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/file_io.h"
#include "image_layout.h"

namespace disc::iso {

struct VolumeInfo {
    std::string name;            // UTF-8, as given
    std::int64_t date = 0;       // creation and modification date, unix seconds
};

// Reports the bytes of file data written so far.
using DataProgress = std::function<void(std::uint64_t bytes)>;

void write_image(const ImageLayout& layout, const VolumeInfo& volume, AtomicOutputFile& file,
                 const DataProgress& progress);

} // namespace disc::iso
