// One image from one folder: scan, lay out, write beside the destination, rename into place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "image_layout.h"

namespace disc::iso {

struct BuildRequest {
    std::string source;
    std::string output;
    std::string volume_name;
    std::int64_t volume_date = 0;
    ImageSettings settings;
    std::function<void(const std::string&)> warn;     // one line per skipped entry
    std::function<void(std::uint64_t, std::uint64_t)> progress; // data bytes just written, total data bytes
};

struct BuildSummary {
    std::uint32_t sectors = 0;
    std::uint64_t bytes = 0;
    std::uint32_t files = 0;
    std::uint32_t directories = 0;
    std::uint32_t session_start = 0;
};

// Throws disc::Error naming the file and the reason; nothing is left at `output`'s side then.
BuildSummary build_image(const BuildRequest& request);

} // namespace disc::iso
