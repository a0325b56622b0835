#include "cd/cdi_converter.h"

#include <array>
#include <vector>

#include "cd/cd_layout.h"
#include "cd/cdi_descriptor.h"
#include "cd/ip_bin.h"
#include "cd/mode2_sector.h"
#include "cd/sector_pipeline.h"
#include "common/console.h"
#include "common/error.h"
#include "common/file_io.h"

namespace cd {

namespace {

std::string disc_name(DiscCapacity capacity) {
    return (capacity.minutes == 80 ? "an " : "a ") + std::to_string(capacity.minutes) + "-minute disc";
}

std::string base_name(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Everything that makes an ISO unfit to boot is found here, before any output exists.
PrimaryVolume check_bootable_iso(disc::InputFile& file, DiscCapacity capacity) {
    const IsoSource iso{
        file.path(), file.size(),
        [&file](std::uint64_t offset, std::span<std::uint8_t> buffer) { file.read_at(offset, buffer); }};
    const PrimaryVolume volume = read_primary_volume(iso);
    // A cut-short copy would boot into missing sectors; more sectors than the volume is padding.
    if (iso.sector_count() < volume.volume_space_size)
        throw disc::file_error(iso.path, "holds " + std::to_string(iso.sector_count()) +
                                             " sectors but its volume descriptor says " +
                                             std::to_string(volume.volume_space_size) +
                                             ": the image is incomplete");
    if (!is_laid_out_for_session(iso, volume, kBootSessionLba))
        throw disc::file_error(iso.path, "is not laid out for a session at sector 11702 and cannot boot; "
                                         "build it with mkisofs -C 0,11702");
    std::array<std::uint8_t, 16> head{};
    iso.read_at(0, head);
    if (!starts_with_hardware_id(head))
        throw disc::file_error(iso.path, "holds no IP.BIN (its first sector does not start with \"" +
                                             std::string(kHardwareId) +
                                             "\") and cannot boot; inject one with bexil");
    if (iso.size % kIsoSectorSize != 0)
        throw disc::file_error(iso.path, "is " + disc::byte_count(iso.size) +
                                             ", not a whole number of 2048-byte sectors");
    check_fits_on_disc(iso.path, iso.sector_count(), capacity);
    return volume;
}

void write_silent_track(disc::AtomicOutputFile& out, const CdiTrack& track) {
    out.write_zeros(track.stored_bytes());
}

void write_data_pregap(disc::AtomicOutputFile& out, const CdiTrack& track) {
    const std::array<std::uint8_t, kIsoSectorSize> zeros{};
    std::array<std::uint8_t, kMode2SectorSize> sector{};
    Mode2Form1Encoder encoder;
    encoder.encode(zeros, sector);
    for (std::uint32_t i = 0; i < track.pregap; ++i)
        out.write(sector);
}

} // namespace

void check_fits_on_disc(const std::string& iso_path, std::uint64_t sectors, DiscCapacity capacity) {
    if (sectors <= capacity.max_iso_sectors())
        return;
    const DiscCapacity largest = kDiscCapacities.back();
    if (sectors > largest.max_iso_sectors())
        throw disc::file_error(iso_path, "has " + std::to_string(sectors) + " sectors and does not fit on any disc (at most " +
                                             std::to_string(largest.max_iso_sectors()) +
                                             " after the first session of " + disc_name(largest) + ")");
    std::vector<std::string> fitting;
    for (const DiscCapacity& other : kDiscCapacities)
        if (other.minutes > capacity.minutes && sectors <= other.max_iso_sectors())
            fitting.push_back(std::to_string(other.minutes));
    std::string larger = fitting.front(); // at least the largest capacity holds it
    for (std::size_t i = 1; i < fitting.size(); ++i)
        larger += (i + 1 == fitting.size() ? " or " : ", ") + fitting[i];
    throw disc::file_error(iso_path, "has " + std::to_string(sectors) + " sectors and does not fit on " +
                                         disc_name(capacity) + " (at most " +
                                         std::to_string(capacity.max_iso_sectors()) +
                                         " after the first session); --capacity " + larger +
                                         " allows larger discs");
}

ConversionResult convert_iso_to_cdi(const std::string& iso_path, const std::string& dest_path,
                                    const ConversionOptions& options) {
    // By identity: the same ISO under another spelling or through a link would be lost too.
    disc::check_output_destination(dest_path, {{iso_path, "the ISO"}});
    disc::InputFile input(iso_path);
    const PrimaryVolume volume = check_bootable_iso(input, options.capacity);
    const auto iso_sectors = static_cast<std::uint32_t>(input.size() / kIsoSectorSize);

    const CdiDisc disc = audio_data_disc(iso_sectors, base_name(dest_path), volume.volume_id, options.capacity);
    const CdiTrack& silence = disc.sessions.at(0).tracks.at(0);
    const CdiTrack& data = disc.sessions.at(1).tracks.at(0);

    disc::AtomicOutputFile output(dest_path);
    write_silent_track(output, silence);
    write_data_pregap(output, data);

    input.seek(0);
    std::uint64_t done = 0;
    const std::function<void(std::uint64_t)> written = [&](std::uint64_t sectors) {
        done += sectors;
        if (options.progress)
            options.progress(done, iso_sectors);
    };
    encode_data_track(input, iso_sectors, output, written, PipelineOptions{options.threads});

    output.write(build_cdi_descriptor(disc));
    const std::uint64_t image_bytes = output.position();
    output.commit();
    const IsoSource iso{iso_path, input.size(), [&input](std::uint64_t offset, std::span<std::uint8_t> buffer) {
                            input.read_at(offset, buffer);
                        }};
    return ConversionResult{iso_sectors, image_bytes, volume.volume_id, check_iso_boot(iso, kBootSessionLba)};
}

} // namespace cd
