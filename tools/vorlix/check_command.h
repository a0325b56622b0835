// vorlix --check IMAGE: reads a CDI image as a console does and says whether it boots.
#pragma once

#include <optional>
#include <string>

#include "cd/cd_layout.h"

namespace vorlix {

struct CheckCommand {
    std::string image;
    bool quiet = false;   // only the verdict (and errors)
    unsigned threads = 0; // 0: chosen from the processors
    // --capacity: the disc the image must fit; one that does not fit will not boot from it.
    std::optional<cd::DiscCapacity> capacity;
};

// Prints the report on stdout; returns 0 when the image boots, 1 when it does not.
// An image that cannot be read at all throws disc::Error.
int run_check(const CheckCommand& command);

} // namespace vorlix
