// The second pass: writes the image exactly where the layout placed every part.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image_layout.h"
#include "image_output.h"

namespace disc::iso {

struct VolumeInfo {
    std::string name;            // UTF-8, as given
    std::int64_t date = 0;       // creation and modification date, unix seconds
    std::string system_id;       // the other descriptor texts, UTF-8 as given
    std::string volume_set_id;
    std::string publisher_id;
    std::string preparer_id;
    std::optional<std::string> application_id; // none: ours
    std::vector<std::uint8_t> system_area;     // the first bytes of the image (at most 16 sectors), zeros after
};

// Reports the bytes of file data written so far.
using DataProgress = std::function<void(std::uint64_t bytes)>;

struct WriteOptions {
    // Small files are read on a thread of their own, a few megabytes ahead of the writing
    // (for folders of many small files); off, everything happens on the calling thread.
    bool read_small_files_ahead = false;
};

void write_image(const ImageLayout& layout, const VolumeInfo& volume, ImageSink& sink, const DataProgress& progress,
                 const WriteOptions& options = {});

} // namespace disc::iso
