// Arbitrary bytes as a CDI image for vorlix --check: the descriptor, the sessions and
// tracks, the boot track's IP.BIN, root folder and boot file, the sector codes, and the
// report written from all of that.
#include <cstddef>
#include <cstdint>
#include <span>

#include "cd/image_check.h"
#include "common/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        // One thread: a finding then shows in the thread that reads the input.
        const cd::ImageCheckReport report =
            cd::check_cdi_bytes(std::span<const std::uint8_t>(data, size), cd::ImageCheckOptions{1, {}});
        (void)cd::describe_image_check(report);
    } catch (const disc::Error&) {
        // A refused image is a correct answer.
    }
    return 0;
}
