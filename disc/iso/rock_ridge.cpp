/*
 * Builds SUSP and Rock Ridge system-use entries as byte vectors, each starting with the header
 * that entry_header writes: a two-letter signature, a length byte and a version byte. Names and
 * link targets that may be long are split over several NM or SL entries, each at most 255 bytes.
 * place_system_use then divides one record's entries between the room in the directory record and
 * continuation areas kept by ContinuationAreas, chaining the parts with CE entries. It reserves
 * every area before filling any, so each CE can name the address and length of the part after it.
 */
#include "rock_ridge.h"

#include <algorithm>
#include <string>

#include "common/byte_order.h"
#include "common/error.h"
#include "dates.h"
#include "iso_constants.h"

namespace disc::iso {

namespace {

constexpr std::uint8_t kEntryVersion = 1;
constexpr std::size_t kEntryHeaderLength = 4; // signature, length, version
constexpr std::size_t kNmHeaderLength = 5;
constexpr std::size_t kSlHeaderLength = 5;
constexpr std::size_t kSlComponentHeaderLength = 2;
// 255 - 5 - 2 = 248: the longest component text that fits, with its own 2-byte header, into an
// otherwise empty SL entry.
constexpr std::size_t kSlMaxComponentLength = kSystemUseEntryMaxLength - kSlHeaderLength - kSlComponentHeaderLength;

constexpr std::uint8_t kFlagContinue = 0x01;
constexpr std::uint8_t kComponentCurrent = 0x02;
constexpr std::uint8_t kComponentParent = 0x04;
constexpr std::uint8_t kComponentRoot = 0x08;

constexpr std::uint8_t kTfModify = 0x02;

constexpr std::string_view kRripIdentifier = "RRIP_1991A";
constexpr std::string_view kRripDescriptor =
    "THE ROCK RIDGE INTERCHANGE PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS";
// Free text that tells a reader where the protocol is documented.
constexpr std::string_view kRripSource = "THE ROCK RIDGE INTERCHANGE PROTOCOL DOCUMENTS RRIP_1991A. SEE THE PUBLISHER "
                                         "IDENTIFIER IN THE PRIMARY VOLUME DESCRIPTOR FOR CONTACT INFORMATION.";
// The ER length is stored in a single byte, so the 8 fixed bytes plus the three texts must fit
// into one entry.
static_assert(8 + kRripIdentifier.size() + kRripDescriptor.size() + kRripSource.size() <= kSystemUseEntryMaxLength);

// The entry is zero-filled, so bytes not set later stay 0. The length is stored in one byte, so
// callers keep it at 255 or less.
SystemUseEntry entry_header(char a, char b, std::size_t length) {
    SystemUseEntry entry(length, 0);
    entry[0] = static_cast<std::uint8_t>(a);
    entry[1] = static_cast<std::uint8_t>(b);
    entry[2] = static_cast<std::uint8_t>(length);
    entry[3] = kEntryVersion;
    return entry;
}

// Writes with no bounds check; the entry must already be sized to hold `text` at `offset`.
void put_text(SystemUseEntry& entry, std::size_t offset, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        entry[offset + i] = static_cast<std::uint8_t>(text[i]);
}

struct LinkComponent {
    std::uint8_t flags;
    std::string_view content;
};

// Splits a link target at '/'. A leading '/' becomes a root component. Empty parts, such as the
// one before that slash or one from "//" or a trailing '/', are dropped. "/usr/../lib" becomes
// ROOT, "usr", PARENT, "lib".
std::vector<LinkComponent> link_components(std::string_view target) {
    std::vector<LinkComponent> components;
    if (!target.empty() && target.front() == '/')
        components.push_back({kComponentRoot, {}});
    std::size_t start = 0;
    // Using `<=` lets the loop visit the last part after the final slash. An empty target yields
    // no components.
    while (start <= target.size()) {
        std::size_t end = target.find('/', start);
        if (end == std::string_view::npos)
            end = target.size();
        const std::string_view part = target.substr(start, end - start);
        if (part == ".") {
            components.push_back({kComponentCurrent, {}});
        } else if (part == "..") {
            components.push_back({kComponentParent, {}});
        } else if (!part.empty()) {
            // A part longer than 248 bytes becomes several components, with the continue flag on
            // every piece except the last. A 300-byte name gives 248 bytes with the flag, then 52
            // bytes without it.
            for (std::size_t piece = 0; piece < part.size(); piece += kSlMaxComponentLength) {
                const std::string_view content = part.substr(piece, kSlMaxComponentLength);
                const bool more = piece + kSlMaxComponentLength < part.size();
                components.push_back({more ? kFlagContinue : std::uint8_t{0}, content});
            }
        }
        start = end + 1;
    }
    return components;
}

// The length byte is written only now, because components were appended after the header was made.
// Byte 4 is the SL flags byte, with continue set when another SL entry follows.
void finish_sl_entry(SystemUseEntry& entry, bool more_follow) {
    entry[2] = static_cast<std::uint8_t>(entry.size());
    entry[4] = more_follow ? kFlagContinue : 0;
}

} // namespace

SystemUseEntry sp_entry() {
    SystemUseEntry entry = entry_header('S', 'P', 7);
    // These are the SUSP SP check bytes.
    entry[4] = 0xBE;
    entry[5] = 0xEF;
    entry[6] = 0; // bytes skipped before the entries of every record
    return entry;
}

SystemUseEntry er_entry() {
    const std::size_t length = 8 + kRripIdentifier.size() + kRripDescriptor.size() + kRripSource.size();
    SystemUseEntry entry = entry_header('E', 'R', length);
    entry[4] = static_cast<std::uint8_t>(kRripIdentifier.size());
    entry[5] = static_cast<std::uint8_t>(kRripDescriptor.size());
    entry[6] = static_cast<std::uint8_t>(kRripSource.size());
    entry[7] = 1; // extension version
    put_text(entry, 8, kRripIdentifier);
    put_text(entry, 8 + kRripIdentifier.size(), kRripDescriptor);
    put_text(entry, 8 + kRripIdentifier.size() + kRripDescriptor.size(), kRripSource);
    return entry;
}

SystemUseEntry ce_entry(std::uint32_t sector, std::uint32_t offset, std::uint32_t length) {
    SystemUseEntry entry = entry_header('C', 'E', kCeEntryLength);
    // Each both-byte-order field takes 8 bytes, so the three fields end at 4 + 3 × 8 = 28, which
    // is kCeEntryLength. PX below likewise ends at 4 + 4 × 8 = 36.
    put_both32(entry.data() + 4, sector);
    put_both32(entry.data() + 12, offset);
    put_both32(entry.data() + 20, length);
    return entry;
}

SystemUseEntry px_entry(const PosixAttributes& attributes, std::uint32_t links) {
    SystemUseEntry entry = entry_header('P', 'X', kPxEntryLength);
    put_both32(entry.data() + 4, attributes.mode);
    put_both32(entry.data() + 12, links);
    put_both32(entry.data() + 20, attributes.uid);
    put_both32(entry.data() + 28, attributes.gid);
    return entry;
}

SystemUseEntry tf_entry(std::int64_t modified) {
    // The 4-byte header, one flags byte, then a single date. Only the modify flag is set, so a
    // reader expects exactly one timestamp.
    SystemUseEntry entry = entry_header('T', 'F', 5 + kRecordDateLength);
    entry[4] = kTfModify;
    put_record_date(entry.data() + 5, modified);
    return entry;
}

std::vector<SystemUseEntry> nm_entries(std::string_view utf8_name) {
    // 255 - 5 = 250 name bytes per NM entry. A 300-byte name gives entries of 250 bytes with the
    // continue flag and 50 bytes without it.
    constexpr std::size_t kMaxPiece = kSystemUseEntryMaxLength - kNmHeaderLength;
    std::vector<SystemUseEntry> entries;
    std::size_t start = 0;
    // A do-while loop, so an empty name still produces one NM entry with no text.
    do {
        const std::string_view piece = utf8_name.substr(start, kMaxPiece);
        start += piece.size();
        SystemUseEntry entry = entry_header('N', 'M', kNmHeaderLength + piece.size());
        entry[4] = start < utf8_name.size() ? kFlagContinue : 0;
        std::copy(piece.begin(), piece.end(), entry.begin() + kNmHeaderLength);
        entries.push_back(std::move(entry));
    } while (start < utf8_name.size());
    return entries;
}

// Packs components greedily into SL entries. Since a component's text is at most 248 bytes, its
// record is at most 250, and that always fits after a fresh 5-byte header.
std::vector<SystemUseEntry> sl_entries(std::string_view target) {
    std::vector<SystemUseEntry> entries;
    SystemUseEntry current = entry_header('S', 'L', kSlHeaderLength);
    for (const LinkComponent& component : link_components(target)) {
        const std::size_t record_length = kSlComponentHeaderLength + component.content.size();
        // For example, an entry already at 200 bytes cannot take a 60-byte component record. It is
        // closed with the continue flag, and the component starts a new entry.
        if (current.size() + record_length > kSystemUseEntryMaxLength) {
            finish_sl_entry(current, true);
            entries.push_back(std::move(current));
            current = entry_header('S', 'L', kSlHeaderLength);
        }
        const std::size_t at = current.size();
        current.resize(at + record_length, 0);
        current[at] = component.flags;
        current[at + 1] = static_cast<std::uint8_t>(component.content.size());
        put_text(current, at + kSlComponentHeaderLength, component.content);
    }
    finish_sl_entry(current, false);
    entries.push_back(std::move(current));
    return entries;
}

SystemUseEntry cl_entry(std::uint32_t moved_directory_sector) {
    // A 4-byte header plus one both-byte-order sector number gives 12 bytes. PL below has the same
    // layout.
    SystemUseEntry entry = entry_header('C', 'L', 12);
    put_both32(entry.data() + 4, moved_directory_sector);
    return entry;
}

SystemUseEntry pl_entry(std::uint32_t original_parent_sector) {
    SystemUseEntry entry = entry_header('P', 'L', 12);
    put_both32(entry.data() + 4, original_parent_sector);
    return entry;
}

// RE carries no data, only the header.
SystemUseEntry re_entry() { return entry_header('R', 'E', kEntryHeaderLength); }

// Hands out areas front to back and never splits one across a sector boundary.
ContinuationAreas::Address ContinuationAreas::reserve(std::size_t length) {
    if (length > kContinuationAreaMaxLength)
        throw Error("internal error: continuation area longer than a sector");
    // A new zeroed sector is added when there is none yet or the area would overrun the current
    // one. At offset 2000, a 100-byte area moves to offset 0 of a new sector, and the 48 bytes
    // left over stay zero.
    if (bytes_.empty() || offset_ + length > kSectorSize) {
        bytes_.resize(bytes_.size() + kSectorSize, 0);
        offset_ = 0;
    }
    // The area always lies in the last sector, whose number is counted from first_sector_.
    const Address address{first_sector_ + sector_count() - 1, offset_};
    offset_ += static_cast<std::uint32_t>(length);
    return address;
}

void ContinuationAreas::fill(const Address& address, const std::vector<std::uint8_t>& bytes) {
    // Turns an address from reserve back into a buffer position: (sector - first_sector_) × 2048 +
    // offset. `bytes` must be no longer than the length reserved at that address.
    const std::size_t position = static_cast<std::size_t>(address.sector - first_sector_) * kSectorSize + address.offset;
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(position));
}

std::uint32_t ContinuationAreas::sector_count() const {
    return static_cast<std::uint32_t>(bytes_.size() / kSectorSize);
}

std::vector<std::uint8_t> place_system_use(const std::vector<SystemUseEntry>& entries, std::size_t record_room,
                                           ContinuationAreas& areas) {
    // First decide which entries go where: the record, then areas of up to a sector each.
    // A part that cannot hold all the rest keeps kCeEntryLength bytes for the CE entry.
    std::vector<std::size_t> part_ends; // entries [previous end, end) go into each part
    // First pass: part 0 has `record_room` bytes, and each later part has one sector's worth.
    std::size_t next = 0;
    std::size_t room = record_room;
    for (;;) {
        std::size_t rest = 0;
        for (std::size_t i = next; i < entries.size(); ++i)
            rest += entries[i].size();
        // When everything left fits, this part is the last and needs no CE.
        if (rest <= room) {
            part_ends.push_back(entries.size());
            break;
        }
        if (room < kCeEntryLength)
            throw Error("internal error: no room for a continuation entry");
        std::size_t used = 0;
        // Otherwise the part takes entries in order while 28 bytes still remain for its CE. With
        // room 100, PX (36) and a 205-byte NM: PX fits because 36 + 28 ≤ 100, but NM does not. So
        // part_ends becomes [1], and then [1, 2] once NM fits in a sector.
        while (next < entries.size() && used + entries[next].size() + kCeEntryLength <= room)
            used += entries[next++].size();
        part_ends.push_back(next);
        room = kContinuationAreaMaxLength;
    }

    // Then reserve the areas, so that every CE can name the address of the part after it.
    const auto part_length = [&](std::size_t part) {
        const std::size_t begin = part == 0 ? 0 : part_ends[part - 1];
        std::size_t length = 0;
        for (std::size_t i = begin; i < part_ends[part]; ++i)
            length += entries[i].size();
        // A part that is followed by another also carries that part's CE entry.
        return length + (part + 1 < part_ends.size() ? kCeEntryLength : 0);
    };
    std::vector<ContinuationAreas::Address> addresses;
    // Every area after the record is reserved before any bytes are built, so addresses[part] is
    // the address of part + 1 by the time part's CE is written.
    for (std::size_t part = 1; part < part_ends.size(); ++part)
        addresses.push_back(areas.reserve(part_length(part)));

    std::vector<std::uint8_t> record_part;
    for (std::size_t part = 0; part < part_ends.size(); ++part) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = part == 0 ? 0 : part_ends[part - 1]; i < part_ends[part]; ++i)
            bytes.insert(bytes.end(), entries[i].begin(), entries[i].end());
        if (part + 1 < part_ends.size()) {
            const ContinuationAreas::Address& target = addresses[part];
            const SystemUseEntry ce =
                ce_entry(target.sector, target.offset, static_cast<std::uint32_t>(part_length(part + 1)));
            bytes.insert(bytes.end(), ce.begin(), ce.end());
        }
        // Part 0 goes back to the caller for the directory record itself; only the later parts are
        // written into `areas`.
        if (part == 0)
            record_part = std::move(bytes);
        else
            areas.fill(addresses[part - 1], bytes);
    }
    return record_part;
}

} // namespace disc::iso
