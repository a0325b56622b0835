// What vorlix does: checks an ISO and writes it as a self-booting two-session CDI image.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cd/boot_check.h"
#include "cd/cd_layout.h"
#include "cd/iso_volume.h"

namespace cd {

struct ConversionResult {
    std::uint32_t iso_sectors = 0;
    std::uint64_t image_bytes = 0;
    std::string volume_id;
    BootReport boot; // what a console will do with the image
};

struct ConversionOptions {
    unsigned threads = 0; // 0: chosen from the number of processors; 1: no thread is started
    DiscCapacity capacity = kDefaultDiscCapacity; // the CD-R the image must fit
    // Called with (sectors done, sectors in all) as the data track is written.
    std::function<void(std::uint64_t, std::uint64_t)> progress;
};

// Throws disc::Error "ISO: has N sectors and does not fit on an 80-minute disc ..." unless an ISO of
// `sectors` fits after the first session of a disc of that capacity; it names the larger ones that hold it.
void check_fits_on_disc(const std::string& iso_path, std::uint64_t sectors, DiscCapacity capacity);

// Throws disc::Error with no file left at `dest_path` (an existing one stays as it was)
// when the ISO cannot boot, cannot be read, or the image cannot be written.
ConversionResult convert_iso_to_cdi(const std::string& iso_path, const std::string& dest_path,
                                    const ConversionOptions& options = {});

} // namespace cd
