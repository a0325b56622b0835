#include "cd/image_check.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/error.h"
#include "common/file_io.h"

namespace cd {

namespace {

// About 1 MiB of stored sectors is read and checked at a time by each worker.
constexpr std::size_t kChunkBytes = 1024 * 1024;
constexpr unsigned kMostThreads = 4;

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string mode_name(std::uint32_t mode) {
    return mode == 0 ? "audio" : "mode " + std::to_string(mode);
}

std::string fault_names(unsigned faults) {
    std::string names;
    const auto add = [&names](const char* name) { names += (names.empty() ? "" : ", ") + std::string(name); };
    if ((faults & kSectorBadSync) != 0)
        add("sync or header");
    if ((faults & kSectorBadEdc) != 0)
        add("EDC");
    if ((faults & kSectorBadEccP) != 0)
        add("ECC P");
    if ((faults & kSectorBadEccQ) != 0)
        add("ECC Q");
    return names;
}

// Reads the user data of data sectors by LBA from the tracks of the image.
UserDataReader user_data_reader(const ImageSource& image, const CdiLayout& layout) {
    return [&image, &layout](std::uint32_t lba, std::span<std::uint8_t, kIsoSectorSize> sector) {
        const CdiTrackLayout* track = track_holding(layout, lba);
        if (track == nullptr || !track->is_data())
            return false;
        const auto index = static_cast<std::uint64_t>(std::int64_t{lba} - track->first_lba());
        image.read_at(track->data_offset + index * track->sector_size + track->user_data_offset(), sector);
        return true;
    };
}

// Hands out chunks of the data tracks' stored sectors in file order, checks each on the
// workers and gathers what they found.
class SectorVerifier {
  public:
    SectorVerifier(const ImageSource& image, const CdiLayout& layout) : image_(image) {
        for (const auto& session : layout.sessions)
            for (const CdiTrackLayout& track : session)
                if (track.is_data()) {
                    if (track.stored_layout() == StoredSectorLayout::user_data_only)
                        without_codes_ += track.total_length();
                    else
                        tracks_.push_back(&track);
                }
    }

    void run(unsigned threads) {
        if (threads <= 1) {
            work();
        } else {
            // The calling thread is one of the workers.
            std::vector<std::jthread> workers;
            workers.reserve(threads - 1);
            for (unsigned i = 1; i < threads; ++i)
                workers.emplace_back([this] { work(); });
            work();
        }
        if (failure_)
            std::rethrow_exception(failure_);
    }

    void fill(ImageCheckReport& report) const {
        report.sectors_checked = checked_;
        report.sectors_without_codes = without_codes_;
        report.bad_sectors = bad_;
        report.first_bad = first_bad_;
    }

  private:
    struct Chunk {
        const CdiTrackLayout* track = nullptr;
        std::uint32_t first = 0; // stored sector index within the track
        std::uint32_t count = 0;
    };

    // Called with read_mutex_ held.
    bool next_chunk(Chunk& chunk) {
        while (track_index_ < tracks_.size()) {
            const CdiTrackLayout* track = tracks_[track_index_];
            if (next_sector_ < track->total_length()) {
                const std::uint32_t per_chunk =
                    std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kChunkBytes / track->sector_size));
                chunk = {track, next_sector_, std::min(per_chunk, track->total_length() - next_sector_)};
                next_sector_ += chunk.count;
                return true;
            }
            ++track_index_;
            next_sector_ = 0;
        }
        return false;
    }

    void work() noexcept {
        try {
            std::vector<std::uint8_t> buffer;
            SectorChecker checker;
            std::vector<BadSector> found;
            for (;;) {
                Chunk chunk;
                {
                    const std::lock_guard lock(read_mutex_);
                    if (failure_ || !next_chunk(chunk))
                        return;
                    const std::uint32_t size = chunk.track->sector_size;
                    buffer.resize(std::size_t{chunk.count} * size);
                    image_.read_at(chunk.track->data_offset + std::uint64_t{chunk.first} * size, buffer);
                }
                found.clear();
                const StoredSectorLayout stored = chunk.track->stored_layout();
                const std::size_t size = chunk.track->sector_size;
                for (std::uint32_t i = 0; i < chunk.count; ++i) {
                    const unsigned faults =
                        checker.check(stored, std::span<const std::uint8_t>(buffer.data() + i * size, size));
                    if (faults != kSectorSound)
                        found.push_back({chunk.track->first_lba() + chunk.first + i, faults});
                }
                record(chunk.count, found);
            }
        } catch (...) {
            const std::lock_guard lock(read_mutex_);
            if (!failure_)
                failure_ = std::current_exception();
        }
    }

    void record(std::uint32_t checked, const std::vector<BadSector>& found) {
        const std::lock_guard lock(result_mutex_);
        checked_ += checked;
        bad_ += found.size();
        for (const BadSector& sector : found) {
            if (first_bad_.size() == kBadSectorsNamed && sector.lba >= first_bad_.back().lba)
                break;
            first_bad_.insert(std::upper_bound(first_bad_.begin(), first_bad_.end(), sector,
                                               [](const BadSector& a, const BadSector& b) { return a.lba < b.lba; }),
                              sector);
            if (first_bad_.size() > kBadSectorsNamed)
                first_bad_.pop_back();
        }
    }

    const ImageSource& image_;
    std::vector<const CdiTrackLayout*> tracks_;
    std::uint64_t without_codes_ = 0;

    std::mutex read_mutex_;
    std::size_t track_index_ = 0;
    std::uint32_t next_sector_ = 0;
    std::exception_ptr failure_;

    std::mutex result_mutex_;
    std::uint64_t checked_ = 0;
    std::uint64_t bad_ = 0;
    std::vector<BadSector> first_bad_;
};

unsigned thread_count(const ImageCheckOptions& options) {
    if (options.threads != 0)
        return options.threads;
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
}

} // namespace

bool ImageCheckReport::bootable() const {
    return has_boot_track && boot.boots_from_cd_r() && bad_sectors == 0;
}

std::string ImageCheckReport::verdict() const {
    if (!has_boot_track)
        return "will not boot: the last session holds no data track";
    if (boot.problem != BootProblem::none)
        return boot.verdict_phrase() + ": " + boot.reason("the root folder");
    if (bad_sectors != 0)
        return "will not boot: " + std::to_string(bad_sectors) + " damaged sector" + (bad_sectors == 1 ? "" : "s") +
               " (the first at LBA " + std::to_string(first_bad.front().lba) + ")";
    if (boot.scramble_state == ScrambleState::cannot_tell)
        return "bootable (scramble state unknown)";
    return "bootable";
}

ImageCheckReport check_cdi_image(const ImageSource& image, const ImageCheckOptions& options) {
    ImageCheckReport report;
    report.layout = read_cdi_layout(image);
    if (const CdiTrackLayout* track = boot_track(report.layout)) {
        report.has_boot_track = true;
        report.boot = check_boot_session(user_data_reader(image, report.layout), track->start_lba);
    }
    SectorVerifier verifier(image, report.layout);
    verifier.run(thread_count(options));
    verifier.fill(report);
    return report;
}

ImageCheckReport check_cdi_file(const std::string& path, const ImageCheckOptions& options) {
    disc::InputFile file(path);
    const ImageSource image{path, file.size(),
                            [&file](std::uint64_t offset, std::span<std::uint8_t> buffer) { file.read_at(offset, buffer); }};
    return check_cdi_image(image, options);
}

ImageCheckReport check_cdi_bytes(std::span<const std::uint8_t> bytes, const ImageCheckOptions& options) {
    const ImageSource image{"image", bytes.size(), [bytes](std::uint64_t offset, std::span<std::uint8_t> buffer) {
                                // Every offset is checked against the layout before it is read:
                                // a read past the end is a fault of the reader, not of the image.
                                if (offset > bytes.size() || buffer.size() > bytes.size() - offset)
                                    throw std::logic_error("read past the end of the image");
                                if (!buffer.empty())
                                    std::memcpy(buffer.data(), bytes.data() + offset, buffer.size());
                            }};
    return check_cdi_image(image, options);
}

std::string describe_image_check(const ImageCheckReport& report) {
    std::string text;
    std::size_t number = 1;
    for (std::size_t session = 0; session < report.layout.sessions.size(); ++session)
        for (const CdiTrackLayout& track : report.layout.sessions[session]) {
            text += "session " + std::to_string(session + 1) + ", track " + std::to_string(number++) + ": " +
                    mode_name(track.mode) + ", LBA " + std::to_string(track.start_lba) + ", " +
                    std::to_string(track.length) + " sectors after a pregap of " + std::to_string(track.pregap) +
                    ", stored in " + std::to_string(track.sector_size) + " bytes\n";
        }
    if (report.has_boot_track && report.boot.ip_bin_found) {
        const BootReport& boot = report.boot;
        text += "IP.BIN: hardware id " + quoted(boot.hardware_id) + ", software name " + quoted(boot.software_name) +
                ", boot file " + quoted(boot.boot_file_name) + ", areas " + quoted(boot.area_symbols) + "\n";
        if (const std::string device_info = device_info_warning(boot, "IP.BIN"); !device_info.empty())
            text += "warning: IP.BIN: " + device_info + "\n";
        if (boot.boot_file_size) {
            text += "boot file: " + boot.boot_file_name + ", " + std::to_string(*boot.boot_file_size) + " bytes";
            if (boot.scramble_state)
                text += ", " + std::string(scramble_state_name(*boot.scramble_state));
            text += "\n";
        }
    }
    text += "error codes: " + std::to_string(report.sectors_checked) + " data sectors checked, " +
            std::to_string(report.bad_sectors) + " bad";
    for (std::size_t i = 0; i < report.first_bad.size(); ++i)
        text += std::string(i == 0 ? ": " : "; ") + "LBA " + std::to_string(report.first_bad[i].lba) + " (" +
                fault_names(report.first_bad[i].faults) + ")";
    if (report.bad_sectors > report.first_bad.size())
        text += "; ...";
    text += "\n";
    if (report.sectors_without_codes != 0)
        text += "not checked: " + std::to_string(report.sectors_without_codes) +
                " data sectors stored without their error codes (2048 bytes)\n";
    return text + report.verdict() + "\n";
}

} // namespace cd
