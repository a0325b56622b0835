/*
 * Checks a CDI image for whether it boots and can be burnt. check_cdi_image reads the track
 * layout, notes audio tracks shorter than the shortest a disc holds, then reads IP.BIN and the
 * volume through the boot track's user data. Only when IP.BIN and the volume are found does it
 * check where the root folder and its entries lie and, if the root sits in the boot track, where
 * that session starts. Afterwards SectorVerifier checks the error codes of every stored data
 * sector on up to kMostThreads workers. ImageCheckReport::problem turns the gathered facts into
 * one verdict, and describe_image_check renders them as lines of text.
 */
#include "cd/image_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "cd/ip_bin.h"
#include "cd/iso_volume.h"
#include "common/console.h"
#include "common/error.h"
#include "common/file_io.h"

namespace cd {

namespace {

// About 1 MiB of stored sectors is read and checked at a time by each worker.
constexpr std::size_t kChunkBytes = 1024 * 1024;
// The thread count used when the options leave it at 0; thread_count clamps the hardware's count
// to 1..kMostThreads.
constexpr unsigned kMostThreads = 4;
// How many short audio tracks the verdict names by number.
constexpr std::size_t kShortTracksNamed = 5;

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Mode 0 is how an audio track is recorded here, so mode 0 reads "audio" and mode 2 reads "mode
// 2".
std::string mode_name(std::uint32_t mode) {
    return mode == 0 ? "audio" : "mode " + std::to_string(mode);
}

// Joins the names of the set fault bits in a fixed order, comma separated; faults with the EDC and
// ECC Q bits give "EDC, ECC Q", and no bits give an empty string.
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
    // Captures image and layout by reference, so both must outlive the reader. An LBA in no track,
    // or in an audio track, gives false rather than a throw, which lets callers treat it as
    // "nothing there".
    return [&image, &layout](std::uint32_t lba, std::span<std::uint8_t, kIsoSectorSize> sector) {
        const CdiTrackLayout* track = track_holding(layout, lba);
        if (track == nullptr || !track->is_data())
            return false;
        // The index is taken as a signed 64-bit difference so the subtraction cannot wrap in 32
        // bits. In a track whose first_lba() is 11702 with 2352-byte stored sectors, LBA 11704 is
        // index 2, read at data_offset + 4704 + the user data offset.
        const auto index = static_cast<std::uint64_t>(std::int64_t{lba} - track->first_lba());
        image.read_at(track->data_offset + index * track->sector_size + track->user_data_offset(), sector);
        return true;
    };
}

// Hands out chunks of the data tracks' stored sectors in file order, checks each on the
// workers and gathers what they found.
class SectorVerifier {
  public:
    // Data tracks stored as user data only carry no EDC or ECC, so they are only counted into
    // without_codes_. The other data tracks are queued as pointers into layout, which must outlive
    // the verifier.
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

    // A count of 0 or 1 runs everything on the calling thread. Otherwise the jthreads join when
    // the vector leaves its block, so every worker has finished before failure_ is read, and the
    // first exception any worker caught is rethrown here.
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

    // Copies the totals into the report; the values are only complete after run() has returned.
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

    // The image is read with read_mutex_ held, so reads are serialized while the checking runs in
    // parallel outside the lock. With a view, stored_bytes points into the mapped image; otherwise
    // it points into this worker's own buffer, which nothing else touches before the next pass of
    // the loop.
    void work() noexcept {
        try {
            std::vector<std::uint8_t> buffer;
            SectorChecker checker;
            std::vector<BadSector> found;
            for (;;) {
                Chunk chunk;
                std::span<const std::uint8_t> stored_bytes;
                {
                    const std::lock_guard lock(read_mutex_);
                    // Once any worker has failed, the others take no new chunk and return.
                    if (failure_ || !next_chunk(chunk))
                        return;
                    const std::uint32_t size = chunk.track->sector_size;
                    const std::uint64_t offset = chunk.track->data_offset + std::uint64_t{chunk.first} * size;
                    if (image_.view) {
                        stored_bytes = image_.view(offset, std::size_t{chunk.count} * size);
                    } else {
                        buffer.resize(std::size_t{chunk.count} * size);
                        image_.read_at(offset, buffer);
                        stored_bytes = buffer;
                    }
                }
                found.clear();
                const StoredSectorLayout stored = chunk.track->stored_layout();
                const std::size_t size = chunk.track->sector_size;
                for (std::uint32_t i = 0; i < chunk.count; ++i) {
                    const unsigned faults = checker.check(stored, stored_bytes.subspan(i * size, size));
                    if (faults != kSectorSound)
                        found.push_back({chunk.track->first_lba() + chunk.first + i, faults});
                }
                record(chunk.count, found);
            }
        } catch (...) {
            // failure_ is set under read_mutex_ because other workers read it under that lock at
            // the top of their loop; only the first exception is kept.
            const std::lock_guard lock(read_mutex_);
            if (!failure_)
                failure_ = std::current_exception();
        }
    }

    // Every bad sector adds to bad_, but first_bad_ keeps only the kBadSectorsNamed lowest LBAs,
    // sorted, whichever worker reports first. Since found ascends, once the list is full and a
    // sector is not below its last entry, no later one in found can be either, hence the break.
    void record(std::uint32_t checked, const std::vector<BadSector>& found) {
        const std::lock_guard lock(result_mutex_);
        checked_ += checked;
        bad_ += found.size();
        for (const BadSector& sector : found) {
            if (first_bad_.size() == kBadSectorsNamed && sector.lba >= first_bad_.back().lba)
                break;
            // upper_bound keeps equal LBAs in arrival order; when the list grows past the limit,
            // the entry with the highest LBA is dropped.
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

    // Guards the chunk cursor (track_index_, next_sector_), failure_ and the reads of the image.
    std::mutex read_mutex_;
    std::size_t track_index_ = 0;
    std::uint32_t next_sector_ = 0;
    std::exception_ptr failure_;

    // Guards the totals that record() adds to; it is separate from read_mutex_ so tallying does
    // not hold up reads.
    std::mutex result_mutex_;
    std::uint64_t checked_ = 0;
    std::uint64_t bad_ = 0;
    std::vector<BadSector> first_bad_;
};

// The sectors of the disc that data tracks hold, as sorted spans that neither overlap nor touch.
class DataTrackMap {
  public:
    // Collects [first_lba, end_lba) of each non-empty data track, sorts by start and merges spans
    // that overlap or touch. For example, [0,100) and [100,150) become [0,150), so after a span
    // ends, the next one starts strictly later.
    explicit DataTrackMap(const CdiLayout& layout) {
        for (const auto& session : layout.sessions)
            for (const CdiTrackLayout& track : session)
                if (track.is_data() && track.total_length() != 0)
                    spans_.push_back({track.first_lba(), static_cast<std::int64_t>(track.end_lba())});
        std::sort(spans_.begin(), spans_.end());
        std::vector<Span> merged;
        for (const Span& span : spans_) {
            if (!merged.empty() && span.first <= merged.back().end)
                merged.back().end = std::max(merged.back().end, span.end);
            else
                merged.push_back(span);
        }
        spans_ = std::move(merged);
    }

    // The first LBA of [first, end) that no data track holds, if any.
    [[nodiscard]] std::optional<std::uint64_t> first_outside(std::uint64_t first, std::uint64_t end) const {
        // An empty range has nothing outside. upper_bound finds the first span starting after
        // `first`, and only the span before it can cover `first`. If that span does not cover it,
        // `first` itself is outside; if it does, its end is the first uncovered LBA. With spans
        // [0,100) and [150,200), the range [90,120) gives 100, while [90,100) gives nothing.
        if (first >= end)
            return std::nullopt;
        const auto at = static_cast<std::int64_t>(first);
        auto span = std::upper_bound(spans_.begin(), spans_.end(), at,
                                     [](std::int64_t lba, const Span& s) { return lba < s.first; });
        if (span == spans_.begin() || std::prev(span)->end <= at)
            return first;
        const auto covered_to = static_cast<std::uint64_t>(std::prev(span)->end);
        if (covered_to >= end)
            return std::nullopt;
        return covered_to;
    }

  private:
    // Signed, since first_lba() is signed and is compared as such.
    struct Span {
        std::int64_t first;
        std::int64_t end;
        friend bool operator<(const Span& a, const Span& b) { return a.first < b.first; }
    };
    std::vector<Span> spans_;
};

using Sector = std::array<std::uint8_t, kIsoSectorSize>;

// Where the root folder, the boot file and the other entries of the root folder lie: each
// must be in a data track, or a console reading the disc finds nothing there.
class PlacementCheck {
  public:
    // Keeps references to the layout, the reader and the boot track, so all three must outlive the
    // check.
    PlacementCheck(const CdiLayout& layout, const UserDataReader& read, const CdiTrackLayout& boot)
        : layout_(layout), map_(layout), read_(read), boot_(boot) {}

    // The reason, or empty when everything lies in the data tracks.
    [[nodiscard]] std::string problem(const std::string& boot_file_name) {
        Sector descriptor{};
        // An unreadable descriptor sector gives no placement problem; the boot check reports on
        // the volume.
        if (!read_(boot_.start_lba + kPrimaryDescriptorSector, descriptor))
            return {};
        const auto [extent, size] = stated_root_folder(descriptor);
        if (size > kLargestRootFolder) // damage the boot check names; not walked
            return {};
        // At least one sector is checked even for a root folder of size 0. A 4096-byte root at
        // extent E covers E and E+1.
        const std::uint64_t end = std::uint64_t{extent} + std::max<std::uint64_t>(1, iso_sectors_of(size));
        if (const auto outside = map_.first_outside(extent, end))
            return outside_text("the root folder", *outside) + laid_out_hint();
        Sector sector{};
        // The volume descriptor's extent is trusted only if that sector reads and opens a folder
        // there; otherwise the mismatch is the reason.
        if (!read_(extent, sector) || !opens_folder_at(sector, extent))
            return "the volume descriptor puts the root folder at LBA " + std::to_string(extent) +
                   ", but no folder starts there" + laid_out_hint();
        // Left false whenever problem() returned earlier.
        root_in_boot_track_ = boot_.first_lba() <= std::int64_t{extent} && extent < boot_.end_lba();
        std::string first_found;
        std::string boot_file_found;
        // Scans the root folder's sectors in order, and stops at an unreadable one or as soon as
        // the boot file is found outside the data tracks.
        for (std::uint64_t lba = extent; lba < end && boot_file_found.empty(); ++lba) {
            if (!read_(static_cast<std::uint32_t>(lba), sector))
                break;
            (void)visit_directory_sector(sector, [&](const DirectoryEntry& entry) {
                const std::uint64_t first = entry.extent;
                // An entry of size 0 gives an empty range, which first_outside never reports as
                // outside.
                const std::uint64_t after = first + iso_sectors_of(entry.size);
                const auto outside = map_.first_outside(first, after);
                if (!outside)
                    return false;
                // The boot file outranks other entries and ends the scan. Of the others, only the
                // first found outside is kept, for the message.
                if (!entry.is_folder && entry.name == boot_file_name) {
                    boot_file_found = outside_text("the boot file " + entry.name, *outside);
                    return true;
                }
                if (first_found.empty())
                    first_found = outside_text(std::string(entry.is_folder ? "the folder " : "the file ") + entry.name +
                                                   " of the root folder",
                                               *outside);
                return false;
            });
        }
        // The boot file's message wins over the first other entry's; both are empty when
        // everything lies in the data tracks.
        return boot_file_found.empty() ? first_found : boot_file_found;
    }

    // After problem(): whether the root folder is found inside the boot track, that is the
    // track holds an ISO laid out for its own start (audio/data; in data/data it lies in session 1).
    [[nodiscard]] bool root_in_boot_track() const { return root_in_boot_track_; }

  private:
    [[nodiscard]] std::string outside_text(const std::string& what, std::uint64_t lba) const {
        return what + " (LBA " + std::to_string(lba) + ") lies outside the data tracks, " +
               describe_place(layout_, place_of(layout_, lba));
    }

    // When the boot track holds an ISO laid out for another start, says which: its root folder
    // is found where that start puts it. The start is looked for as vorlix looks for it in an ISO
    // it refuses (11702, 0, then any), so that both name the same sector.
    [[nodiscard]] std::string laid_out_hint() const {
        const IsoSource track = boot_track_as_iso();
        std::optional<PrimaryVolume> volume;
        // Any disc::Error from reading the volume yields no hint rather than a second reason.
        try {
            volume = read_primary_volume(track);
        } catch (const disc::Error&) {
            return {}; // no volume descriptor to go by: the boot check names that
        }
        const std::optional<std::uint32_t> start = find_session_start(track, *volume);
        // No start found, or the start the ISO was laid out for matches the track, gives no hint.
        if (!start || *start == boot_.start_lba)
            return {};
        return "; the ISO in track " + std::to_string(boot_.number) + " was laid out for a session at LBA " +
               std::to_string(*start) + ", but the track starts at LBA " + std::to_string(boot_.start_lba);
    }

    // The boot track's sectors from index 1 on, as the ISO that was put there.
    [[nodiscard]] IsoSource boot_track_as_iso() const {
        // Presents the boot track as a plain ISO of length × 2048 bytes whose offset 0 is the
        // track's start_lba. A read at offset 3000 of 2000 bytes takes 1096 bytes from sector
        // start_lba+1 (from byte 952) and 904 from start_lba+2. The lambda captures this, so the
        // IsoSource must not outlive the check.
        return IsoSource{
            "track " + std::to_string(boot_.number), std::uint64_t{boot_.length} * kIsoSectorSize,
            [this](std::uint64_t offset, std::span<std::uint8_t> buffer) {
                Sector sector{};
                while (!buffer.empty()) {
                    const auto lba = static_cast<std::uint32_t>(boot_.start_lba + offset / kIsoSectorSize);
                    const std::size_t at = offset % kIsoSectorSize;
                    const std::size_t count = std::min(buffer.size(), kIsoSectorSize - at);
                    if (!read_(lba, sector)) // overlapping tracks of a damaged image
                        sector.fill(0);
                    std::copy_n(sector.begin() + static_cast<std::ptrdiff_t>(at), count, buffer.begin());
                    buffer = buffer.subspan(count);
                    offset += count;
                }
            }};
    }

    const CdiLayout& layout_;
    DataTrackMap map_;
    const UserDataReader& read_;
    const CdiTrackLayout& boot_;
    bool root_in_boot_track_ = false;
};

// When the boot track holds an ISO laid out for its own start, that start must be where a
// burner puts the session; otherwise why not, or empty.
std::string session_start_problem(const CdiLayout& layout, const CdiTrackLayout& boot) {
    // boot.session counts from 0 (messages print it plus 1). Only a boot track that opens a later
    // session is checked; otherwise the result is empty.
    if (boot.session == 0 || layout.sessions[boot.session].front().number != boot.number)
        return {};
    std::uint64_t previous_end = 0;
    // The previous session ends at the highest end_lba among its tracks, not necessarily the last
    // track's.
    for (const CdiTrackLayout& track : layout.sessions[boot.session - 1])
        previous_end = std::max(previous_end, track.end_lba());
    // Counted from 1, the session before the boot session is number boot.session.
    const std::uint64_t gap = session_gap_after(boot.session);
    const std::uint64_t burnt_at = next_session_start(previous_end, boot.session);
    // A start equal to where a burner would put the session is no problem.
    if (boot.start_lba == burnt_at)
        return {};
    return "session " + std::to_string(boot.session + 1) + " starts at LBA " + std::to_string(boot.start_lba) +
           ", but a burner puts it at LBA " + std::to_string(burnt_at) + " (session " + std::to_string(boot.session) +
           " ends at LBA " + std::to_string(previous_end) + ", then " + std::to_string(gap) +
           " sectors of lead-out, lead-in and pregap), and the ISO in track " + std::to_string(boot.number) +
           " is laid out for LBA " + std::to_string(boot.start_lba);
}

// One short track gets its length named; several are listed by number with the shared limit.
std::string short_tracks_reason(const std::vector<ShortAudioTrack>& tracks) {
    const std::string limit = "shorter than the 4 seconds (" + std::to_string(kShortestTrackSectors) +
                              " sectors) a disc can hold";
    if (tracks.size() == 1)
        return "audio track " + std::to_string(tracks[0].number) + " is " +
               disc::count_of(tracks[0].length, "sector", "sectors") + " long, " + limit;
    // The verdict stays one readable line: the first few numbers, then how many more (the
    // "short track:" lines above it name them all).
    const std::size_t named = tracks.size() > kShortTracksNamed + 1 ? kShortTracksNamed : tracks.size();
    std::string numbers;
    for (std::size_t i = 0; i < named; ++i)
        numbers += (i == 0 ? "" : i + 1 == tracks.size() ? " and " : ", ") + std::to_string(tracks[i].number);
    if (named < tracks.size())
        numbers += " and " + disc::count_of(tracks.size() - named, "more", "more");
    return "audio tracks " + numbers + " are " + limit;
}

std::size_t track_count(const CdiLayout& layout) {
    std::size_t tracks = 0;
    for (const auto& session : layout.sessions)
        tracks += session.size();
    return tracks;
}

unsigned thread_count(const ImageCheckOptions& options) {
    // A thread count given in the options is used as is. hardware_concurrency() returns 0 when
    // unknown, which the clamp turns into 1.
    if (options.threads != 0)
        return options.threads;
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
}

} // namespace

// Empty when the image's tracks across all sessions fit within kMostTracks.
std::string unburnable_reason(const CdiLayout& layout) {
    const std::size_t tracks = track_count(layout);
    if (tracks <= kMostTracks)
        return {};
    return "the image has " + disc::count_of(tracks, "track", "tracks") + ", more than the " +
           std::to_string(kMostTracks) + " a disc holds";
}

bool ImageCheckReport::fits_capacity() const {
    // With no capacity chosen, every image fits.
    return !capacity || disc_end_lba(layout) <= capacity->sectors;
}

// The first reason that applies wins, so the order matters: faults that stop the disc booting
// anywhere come before those that only stop a CD-R, and the size check comes last.
std::optional<std::string> ImageCheckReport::problem() const {
    const std::string everywhere = "will not boot: ";
    const std::string cd_r = "will not boot from a CD-R: ";
    if (!has_boot_track)
        return everywhere + "the last session holds no data track";
    // Without IP.BIN and its volume descriptor nothing else is looked for.
    const bool no_header = boot.problem == BootProblem::no_ip_bin || boot.problem == BootProblem::no_volume ||
                           boot.problem == BootProblem::no_boot_file_name;
    if (no_header)
        return boot.verdict_phrase() + ": " + boot.reason("the root folder");
    if (!misplaced.empty())
        return everywhere + misplaced;
    // Reached only when the header was read and everything lies in the data tracks.
    if (!boot.boots_anywhere())
        return boot.verdict_phrase() + ": " + boot.reason("the root folder");
    if (bad_sectors != 0)
        return everywhere + disc::count_of(bad_sectors, "damaged sector", "damaged sectors") +
               " (the first at LBA " + std::to_string(first_bad.front().lba) + ")";
    if (!boot.boots_from_cd_r())
        return boot.verdict_phrase() + ": " + boot.reason("the root folder");
    if (const std::string unburnable = unburnable_reason(layout); !unburnable.empty())
        return cd_r + unburnable;
    if (!session_misplaced.empty())
        return cd_r + session_misplaced;
    if (!short_audio_tracks.empty())
        return cd_r + short_tracks_reason(short_audio_tracks);
    if (!fits_capacity())
        return cd_r + "the image needs " + std::to_string(disc_end_lba(layout)) + " sectors, more than the " +
               std::to_string(capacity->sectors) + " of " + disc_name(*capacity) + " (--capacity " +
               std::to_string(capacity->minutes) + ")";
    return std::nullopt;
}

std::string ImageCheckReport::verdict() const {
    if (const std::optional<std::string> reason = problem())
        return *reason;
    if (boot.scramble_state == ScrambleState::cannot_tell)
        return "bootable (scramble state unknown)";
    return "bootable";
}

// Placement is checked only when IP.BIN and the volume were found. The session start is checked
// only when placement found nothing and the root folder lies in the boot track. Sector
// verification runs in every case, even with no boot track.
ImageCheckReport check_cdi_image(const ImageSource& image, const ImageCheckOptions& options) {
    ImageCheckReport report;
    report.layout = read_cdi_layout(image);
    report.capacity = options.capacity;
    for (const auto& session : report.layout.sessions)
        for (const CdiTrackLayout& track : session)
            if (!track.is_data() && track.length < kShortestTrackSectors)
                report.short_audio_tracks.push_back({track.number, track.length});
    if (const CdiTrackLayout* track = boot_track(report.layout)) {
        report.has_boot_track = true;
        report.boot_track_number = track->number;
        report.boot_track_lba = track->start_lba;
        const UserDataReader read = user_data_reader(image, report.layout);
        report.boot = check_boot_session(read, track->start_lba);
        // no_boot_file_name still runs the placement check, which then looks for the boot file
        // under that empty name.
        if (report.boot.problem != BootProblem::no_ip_bin && report.boot.problem != BootProblem::no_volume) {
            PlacementCheck placement(report.layout, read, *track);
            report.misplaced = placement.problem(report.boot.boot_file_name);
            if (report.misplaced.empty() && placement.root_in_boot_track())
                report.session_misplaced = session_start_problem(report.layout, *track);
        }
    }
    SectorVerifier verifier(image, report.layout);
    verifier.run(thread_count(options));
    verifier.fill(report);
    return report;
}

ImageCheckReport check_cdi_file(const std::string& path, const ImageCheckOptions& options) {
    // The file stays open until the check returns; the read lambda uses it by reference, and the
    // empty view makes the workers read into their own buffers.
    disc::InputFile file(path);
    const ImageSource image{path, file.size(),
                            [&file](std::uint64_t offset, std::span<std::uint8_t> buffer) { file.read_at(offset, buffer); },
                            {}};
    return check_cdi_image(image, options);
}

ImageSource memory_image_source(std::span<const std::uint8_t> bytes) {
    // Every offset is checked against the layout before it is read: a read past the end is a
    // fault of the reader, not of the image.
    const auto within = [bytes](std::uint64_t offset, std::size_t size) {
        // Checks the offset first, then compares size with what is left, so offset + size is never
        // computed and cannot overflow. In a 100-byte image, offset 90 with size 20 throws, since
        // 20 > 10.
        if (offset > bytes.size() || size > bytes.size() - offset)
            throw std::logic_error("read past the end of the image");
    };
    // Both lambdas hold the span, not a copy of the bytes, so the caller's bytes must outlive the
    // source and every check made with it.
    return ImageSource{"image", bytes.size(),
                       [bytes, within](std::uint64_t offset, std::span<std::uint8_t> buffer) {
                           within(offset, buffer.size());
                           if (!buffer.empty())
                               std::memcpy(buffer.data(), bytes.data() + offset, buffer.size());
                       },
                       [bytes, within](std::uint64_t offset, std::size_t size) {
                           within(offset, size);
                           return bytes.subspan(static_cast<std::size_t>(offset), size);
                       }};
}

ImageCheckReport check_cdi_bytes(std::span<const std::uint8_t> bytes, const ImageCheckOptions& options) {
    return check_cdi_image(memory_image_source(bytes), options);
}

// Minutes are whole minutes of sectors, seconds are whole seconds modulo 60, and frames are the
// sectors left over within the second.
std::string minutes_seconds_frames(std::uint64_t sectors) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%02llu:%02llu:%02llu",
                  static_cast<unsigned long long>(sectors / (std::uint64_t{kSectorsPerSecond} * 60)),
                  static_cast<unsigned long long>(sectors / kSectorsPerSecond % 60),
                  static_cast<unsigned long long>(sectors % kSectorsPerSecond));
    return text.data();
}

// Builds the report's lines in order: layout kind, one line per track, short tracks, disc size and
// fit, IP.BIN, error codes, and the verdict last.
std::string describe_image_check(const ImageCheckReport& report) {
    const CdiLayout& layout = report.layout;
    std::string text = "layout: " + std::string(layout_kind_name(layout_kind(layout)));
    switch (layout_kind(layout)) {
    case DiscLayoutKind::audio_data: {
        const std::size_t audio = layout.sessions[0].size();
        text += ": " + disc::count_of(audio, "audio track", "audio tracks") +
                " in session 1, the data track in session 2\n";
        break;
    }
    case DiscLayoutKind::data_data:
        text += ": a data track in session 1, the boot track in session 2\n";
        break;
    case DiscLayoutKind::other: {
        text += ": " + disc::count_of(layout.sessions.size(), "session", "sessions") + ", " +
                disc::count_of(track_count(layout), "track", "tracks") + "\n";
        break;
    }
    }
    for (const auto& session : layout.sessions)
        for (const CdiTrackLayout& track : session) {
            text += "session " + std::to_string(track.session + 1) + ", track " + std::to_string(track.number) + ": " +
                    mode_name(track.mode) + ", LBA " + std::to_string(track.start_lba) + ", " +
                    std::to_string(track.length) + " sectors";
            if (!track.is_data())
                text += " (" + minutes_seconds_frames(track.length) + ")";
            text += " after a pregap of " + std::to_string(track.pregap) + ", stored in " +
                    std::to_string(track.sector_size) + " bytes\n";
        }
    for (const ShortAudioTrack& track : report.short_audio_tracks)
        text += "short track: audio track " + std::to_string(track.number) + " is " + std::to_string(track.length) +
                (track.length == 1 ? " sector (" : " sectors (") + minutes_seconds_frames(track.length) +
                "), shorter than 4 seconds (" +
                std::to_string(kShortestTrackSectors) + " sectors); a disc cannot hold it\n";

    const std::uint64_t end = disc_end_lba(layout);
    text += "disc: " + std::to_string(end) + " sectors up to the end of the last track (" +
            minutes_seconds_frames(end) + "); ";
    if (report.capacity) {
        text += std::string(report.fits_capacity() ? "fits " : "does not fit ") + disc_name(*report.capacity) + " (" +
                std::to_string(report.capacity->sectors) + " sectors)\n";
    } else {
        // With no capacity chosen, the first entry in kDiscCapacities that holds the image is
        // named.
        const auto fitting = std::find_if(kDiscCapacities.begin(), kDiscCapacities.end(),
                                          [end](const DiscCapacity& c) { return end <= c.sectors; });
        text += fitting == kDiscCapacities.end() ? "fits no disc\n" : "fits " + disc_name(*fitting) + "\n";
    }

    const BootReport& boot = report.boot;
    if (!report.has_boot_track) {
        text += "IP.BIN: none (the last session holds no data track)\n";
    } else if (!boot.ip_bin_found || !boot.hardware_id_is_text) {
        text += "IP.BIN: none (LBA " + std::to_string(report.boot_track_lba) + ", the first sector of track " +
                std::to_string(report.boot_track_number) + ", holds no hardware id)\n";
    } else {
        text += "IP.BIN: hardware id " + quoted(boot.hardware_id) + ", software name " + quoted(boot.software_name) +
                ", boot file " + quoted(boot.boot_file_name) + ", areas " + quoted(boot.area_symbols) + "\n";
        for (const std::string& line : ip_bin_warnings(boot, "IP.BIN"))
            text += "warning: IP.BIN: " + line + "\n";
        if (boot.boot_file_size) {
            text += "boot file: " + boot.boot_file_name + ", " + disc::byte_count(*boot.boot_file_size);
            if (boot.scramble_state)
                text += ", " + std::string(scramble_state_name(*boot.scramble_state));
            text += "\n";
        }
    }
    text += "error codes: " + std::to_string(report.sectors_checked) + " data sectors checked, " +
            std::to_string(report.bad_sectors) + " bad";
    // Lists the bad sectors kept in first_bad, lowest LBAs first, and ends with "; ..." when more
    // were found than are listed.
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
