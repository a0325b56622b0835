// Arbitrary bytes as an ISO image, read the way bexil and vorlix read one before they
// write anything: the primary volume descriptor, the session the image is laid out for,
// the IP.BIN at its start and the boot file that IP.BIN names in the root folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "cd/cd_layout.h"
#include "cd/ip_bin.h"
#include "cd/iso_volume.h"
#include "common/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> image(data, size);
    const cd::IsoSource iso{"fuzz.iso", size, [image](std::uint64_t offset, std::span<std::uint8_t> buffer) {
                                // The readers check every address against the image size first,
                                // so a read past the end is their fault, not the image's.
                                if (offset > image.size() || buffer.size() > image.size() - offset) {
                                    std::fprintf(stderr, "read of %zu bytes at %llu past the end (%zu bytes)\n",
                                                 buffer.size(), static_cast<unsigned long long>(offset),
                                                 image.size());
                                    std::abort();
                                }
                                std::memcpy(buffer.data(), image.data() + offset, buffer.size());
                            }};
    try {
        const cd::PrimaryVolume volume = cd::read_primary_volume(iso);
        (void)cd::is_laid_out_for_session(iso, volume, cd::kBootSessionLba);
        const auto session_start = cd::find_session_start(iso, volume);
        if (!session_start || size < cd::kIpBinSize)
            return 0;
        const std::string boot_file = cd::header_text(image.first(cd::kIpBinSize), cd::kBootFileField);
        if (!boot_file.empty())
            (void)cd::find_root_file(iso, volume, *session_start, boot_file);
    } catch (const disc::Error&) {
        // A refused image is a correct answer.
    }
    return 0;
}
