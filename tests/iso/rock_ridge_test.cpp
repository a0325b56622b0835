/*
 * Checks the Rock Ridge system-use writers. Fixed entries are compared with golden bytes, and NM
 * and SL entries are checked as they split long names and link components across entries.
 * place_system_use is checked with ContinuationAreas, which spill what does not fit in a record
 * into sectors chained by CE entries. read_chain follows those CE entries back through the areas'
 * bytes, so each overflow test checks that every entry comes back in order.
 */
#include "rock_ridge.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "iso_constants.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using disc::iso::SystemUseEntry;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(RockRidge, FixedEntriesMatchGoldenBytes) {
    EXPECT_EQ(disc::iso::sp_entry(), (Bytes{'S', 'P', 7, 1, 0xBE, 0xEF, 0}));
    // Mode 0100644 (0x81A4), link count 1, uid 1000 (0x3E8) and gid 100 are each stored as four
    // bytes little-endian, then four big-endian, making 4 + 32 = 36 bytes.
    EXPECT_EQ(disc::iso::px_entry({0100644, 1000, 100}, 1),
              (Bytes{'P', 'X', 36, 1, 0xA4, 0x81, 0, 0, 0, 0, 0x81, 0xA4, 1, 0, 0, 0, 0, 0, 0, 1,
                     0xE8, 0x03, 0, 0, 0, 0, 0x03, 0xE8, 100, 0, 0, 0, 0, 0, 0, 100}));
    EXPECT_EQ(disc::iso::tf_entry(86400), (Bytes{'T', 'F', 12, 1, 0x02, 70, 1, 2, 0, 0, 0, 0}));
    // Sector 100, offset 200 and length 300 (0x12C) are each stored both ways, making 4 + 24 = 28
    // bytes.
    EXPECT_EQ(disc::iso::ce_entry(100, 200, 300),
              (Bytes{'C', 'E', 28, 1, 100, 0, 0, 0, 0, 0, 0, 100, 200, 0, 0, 0, 0, 0, 0, 200,
                     0x2C, 0x01, 0, 0, 0, 0, 0x01, 0x2C}));
    EXPECT_EQ(disc::iso::cl_entry(0x01020304), (Bytes{'C', 'L', 12, 1, 4, 3, 2, 1, 1, 2, 3, 4}));
    EXPECT_EQ(disc::iso::pl_entry(7), (Bytes{'P', 'L', 12, 1, 7, 0, 0, 0, 0, 0, 0, 7}));
    EXPECT_EQ(disc::iso::re_entry(), (Bytes{'R', 'E', 4, 1}));
}

TEST(RockRidge, ExtensionReferenceNamesRrip1991A) {
    const SystemUseEntry er = disc::iso::er_entry();
    ASSERT_GE(er.size(), 8u);
    EXPECT_EQ(er[2], er.size());
    EXPECT_EQ(er[4], 10);
    EXPECT_EQ(std::string(er.begin() + 8, er.begin() + 18), "RRIP_1991A");
    // The total is the 8-byte header plus the identifier, descriptor and source lengths held in
    // bytes 4 to 6.
    EXPECT_EQ(er.size(), 8u + er[4] + er[5] + er[6]);
}

TEST(RockRidge, NamesSplitIntoContinuedEntries) {
    EXPECT_EQ(disc::iso::nm_entries("abc"), (std::vector<SystemUseEntry>{{'N', 'M', 8, 1, 0, 'a', 'b', 'c'}}));
    const std::string long_name(300, 'n');
    const auto entries = disc::iso::nm_entries(long_name);
    ASSERT_EQ(entries.size(), 2u);
    // An NM entry has a 5-byte header, so the first entry holds 250 characters and the second
    // holds the remaining 50 in 55 bytes.
    EXPECT_EQ(entries[0].size(), 255u);
    EXPECT_EQ(entries[0][2], 255);
    EXPECT_EQ(entries[0][4], 1); // continues
    EXPECT_EQ(entries[1].size(), 55u);
    EXPECT_EQ(entries[1][4], 0);
    EXPECT_EQ(std::string(entries[0].begin() + 5, entries[0].end()) + std::string(entries[1].begin() + 5, entries[1].end()),
              long_name);
}

TEST(RockRidge, LinkTargetsBecomeComponents) {
    struct Case {
        const char* target;
        Bytes components;
    };
    // Each component is a flags byte, a length and the text. Flag 4 marks '..', 2 marks '.' and 8
    // marks the root, and empty components from repeated or trailing slashes are dropped.
    const Case cases[] = {
        {"../a/./b", {4, 0, 0, 1, 'a', 2, 0, 0, 1, 'b'}},
        {"/usr/lib", {8, 0, 0, 3, 'u', 's', 'r', 0, 3, 'l', 'i', 'b'}},
        {"dir//file/", {0, 3, 'd', 'i', 'r', 0, 4, 'f', 'i', 'l', 'e'}},
        {".", {2, 0}},
    };
    for (const Case& c : cases) {
        const auto entries = disc::iso::sl_entries(c.target);
        ASSERT_EQ(entries.size(), 1u) << c.target;
        const Bytes expected = concat({Bytes{'S', 'L', static_cast<std::uint8_t>(5 + c.components.size()), 1, 0},
                                       c.components});
        EXPECT_EQ(entries[0], expected) << c.target;
    }
}

TEST(RockRidge, LongLinkComponentsContinueAcrossEntries) {
    const std::string component(300, 'x');
    const auto entries = disc::iso::sl_entries(component);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].size(), 255u);
    EXPECT_EQ(entries[0][4], 1); // the link continues in the next SL
    EXPECT_EQ(entries[0][5], 1); // the component continues
    // 5 header bytes, 2 component bytes and 248 characters fill 255 bytes, and the remaining 52
    // characters go in the second entry.
    EXPECT_EQ(entries[0][6], 248);
    EXPECT_EQ(entries[1][4], 0);
    EXPECT_EQ(entries[1][5], 0);
    EXPECT_EQ(entries[1][6], 52);
}

// Follows the record's entries through CE entries and returns them all in order.
std::vector<Bytes> read_chain(const Bytes& record_part, const disc::iso::ContinuationAreas& areas,
                              std::uint32_t first_sector) {
    std::vector<Bytes> found;
    Bytes current = record_part;
    // The hop limit stops a CE chain that loops instead of ending.
    for (int hops = 0; hops < 100; ++hops) {
        std::size_t at = 0;
        bool continued = false;
        std::uint32_t sector = 0, offset = 0, length = 0;
        while (at + 4 <= current.size()) {
            const std::size_t length_here = current[at + 2];
            EXPECT_GE(length_here, 4u);
            // A length under 4, or one that runs past the end, would stall or overrun the walk, so
            // the chain is cut short there.
            if (length_here < 4 || at + length_here > current.size())
                return found;
            if (current[at] == 'C' && current[at + 1] == 'E') {
                sector = disc::get_le32(&current[at + 4]);
                EXPECT_EQ(sector, disc::get_be32(&current[at + 8]));
                offset = disc::get_le32(&current[at + 12]);
                length = disc::get_le32(&current[at + 20]);
                continued = true;
            } else {
                found.emplace_back(current.begin() + static_cast<std::ptrdiff_t>(at),
                                   current.begin() + static_cast<std::ptrdiff_t>(at + length_here));
            }
            at += length_here;
        }
        if (!continued)
            return found;
        EXPECT_LE(offset + length, disc::iso::kSectorSize); // never across a sector boundary
        // read_chain assumes the areas start at first_sector and lie back to back in
        // areas.bytes(), so the CE's sector and offset map to a position there.
        const std::size_t start = (sector - first_sector) * disc::iso::kSectorSize + offset;
        current = Bytes(areas.bytes().begin() + static_cast<std::ptrdiff_t>(start),
                        areas.bytes().begin() + static_cast<std::ptrdiff_t>(start + length));
    }
    ADD_FAILURE() << "CE chain does not end";
    return found;
}

std::vector<SystemUseEntry> numbered_entries(std::size_t count, std::size_t length) {
    std::vector<SystemUseEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        // Each entry is filled with its index and given a valid XX header, so misordered or lost
        // entries show up in the comparison.
        SystemUseEntry entry(length, static_cast<std::uint8_t>(i));
        entry[0] = 'X';
        entry[1] = 'X';
        entry[2] = static_cast<std::uint8_t>(length);
        entry[3] = 1;
        entries.push_back(entry);
    }
    return entries;
}

TEST(RockRidge, EntriesThatFitStayInTheRecord) {
    disc::iso::ContinuationAreas areas(500);
    const auto entries = numbered_entries(2, 60);
    // Two 60-byte entries fill the 120-byte room exactly, so no CE is written and no sector is
    // reserved.
    const Bytes placed = disc::iso::place_system_use(entries, 120, areas);
    EXPECT_EQ(placed, concat({entries[0], entries[1]}));
    EXPECT_EQ(areas.sector_count(), 0u);
}

TEST(RockRidge, OverflowGoesToContinuationAreasChainedByCe) {
    const std::uint32_t first_sector = 11800;
    disc::iso::ContinuationAreas areas(first_sector);
    const auto small = numbered_entries(3, 100);
    // With 150 bytes of room, one 100-byte entry fits beside the CE, and the other two go to a
    // continuation area.
    const Bytes placed = disc::iso::place_system_use(small, 150, areas);
    EXPECT_EQ(placed.size(), 100u + disc::iso::kCeEntryLength);
    EXPECT_EQ(read_chain(placed, areas, first_sector), small);
    EXPECT_EQ(areas.sector_count(), 1u);

    // Twenty entries of 200 bytes need the record's CE and two chained areas.
    const auto many = numbered_entries(20, 200);
    // At 200 bytes, no entry fits beside the CE in 100 bytes of room, so the record holds only the
    // CE. The 4000 bytes of entries need more than one sector, since areas never cross a sector
    // boundary.
    const Bytes chained = disc::iso::place_system_use(many, 100, areas);
    EXPECT_EQ(chained.size(), disc::iso::kCeEntryLength);
    EXPECT_EQ(read_chain(chained, areas, first_sector), many);
    EXPECT_EQ(areas.sector_count(), 3u);
}

TEST(RockRidge, AreasArePackedWithinSectors) {
    disc::iso::ContinuationAreas areas(10);
    const auto first = areas.reserve(1000);
    const auto second = areas.reserve(1000);
    const auto third = areas.reserve(100);
    EXPECT_EQ(first.sector, 10u);
    EXPECT_EQ(first.offset, 0u);
    EXPECT_EQ(second.sector, 10u);
    EXPECT_EQ(second.offset, 1000u);
    // 1000 + 1000 = 2000 bytes fit in sector 10, but another 100 would reach 2100, past the
    // 2048-byte sector, so the third area starts sector 11.
    EXPECT_EQ(third.sector, 11u); // 2100 bytes would cross the boundary
    EXPECT_EQ(third.offset, 0u);
    EXPECT_EQ(areas.sector_count(), 2u);
}

} // namespace
