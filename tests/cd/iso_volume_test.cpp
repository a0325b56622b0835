// The injector's and converter's view of an ISO: primary descriptor, session layout, root look-up.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cd/iso_volume.h"
#include "common/byte_order.h"
#include "common/error.h"

namespace {

// Both the logical block size and the sector size of TinyIso images, so file sector n starts at
// byte n * 2048.
constexpr std::size_t kSector = 2048;

// A minimal image laid out for a session at `start`: PVD at 16, terminator at 17, root
// folder at file sector 18 with ".", ".." and the given files, file data from sector 19 on.
class TinyIso {
  public:
    // Extents written into records are start plus the file sector, while the bytes themselves sit
    // at file sectors 16 and up. The image thus reads as one that begins at session start. Each
    // named file gets the next sector from 19 on, in order, and a name ending in "/" is flagged as
    // a folder.
    TinyIso(std::uint32_t start, std::vector<std::string> names, std::size_t sectors = 24)
        : bytes_(sectors * kSector, 0) {
        std::uint8_t* pvd = sector(16);
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        pvd[6] = 1;
        std::memset(pvd + 40, ' ', 32);
        std::memcpy(pvd + 40, "TINY", 4);
        // The volume space size, written in both byte orders at 80, counts the whole image in
        // sectors.
        disc::put_both32(pvd + 80, static_cast<std::uint32_t>(sectors));
        // The logical block size at 128. The 512-byte case shows the reader refuses other values.
        disc::put_both16(pvd + 128, 2048);
        // The root record at 156 points at start + 18 and is named by the single byte 0, the name
        // ISO 9660 gives ".".
        put_record(pvd + 156, start + 18, 2048, true, std::string(1, '\0'));
        // Sector 17 terminates the descriptor set with type 255 and the same CD001 identifier.
        sector(17)[0] = 255;
        std::memcpy(sector(17) + 1, "CD001", 5);
        std::uint8_t* root = sector(18);
        // The root folder opens with "." (name byte 0) and ".." (name byte 1), and both name the
        // root's own extent.
        root += put_record(root, start + 18, 2048, true, std::string(1, '\0'));
        root += put_record(root, start + 18, 2048, true, std::string(1, '\1'));
        std::uint32_t data = 19;
        for (const std::string& name : names)
            root += put_record(root, start + data++, 4, name.ends_with("/"), name);
    }
    static std::size_t put_record(std::uint8_t* p, std::uint32_t extent, std::uint32_t size, bool folder,
                                  const std::string& name) {
        // The 33-byte fixed part plus the name, rounded up to even. "README.;1" (9 bytes) gives
        // (33 + 9 + 1) & ~1 = 42, and "SUB/" (4 bytes) gives 38.
        const std::size_t length = (33 + name.size() + 1) & ~std::size_t{1};
        p[0] = static_cast<std::uint8_t>(length);
        disc::put_both32(p + 2, extent);
        disc::put_both32(p + 10, size);
        // File flags at 25, where value 2 marks a folder.
        p[25] = folder ? 2 : 0;
        p[32] = static_cast<std::uint8_t>(name.size());
        std::memcpy(p + 33, name.data(), name.size());
        return length;
    }
    std::uint8_t* sector(std::size_t index) { return bytes_.data() + index * kSector; }
    // The lambda captures this and reads bytes_.size() at each call, so damage done before
    // source() is called, such as a resize, is what the reader sees. The source must not outlive
    // the TinyIso.
    [[nodiscard]] cd::IsoSource source() const {
        return cd::IsoSource{"tiny.iso", bytes_.size(),
                             [this](std::uint64_t offset, std::span<std::uint8_t> out) {
                                 if (offset + out.size() > bytes_.size())
                                     throw disc::Error("tiny.iso: read past the end");
                                 std::memcpy(out.data(), bytes_.data() + offset, out.size());
                             }};
    }
    // Public so the damage cases can resize or poke the bytes directly.
    std::vector<std::uint8_t> bytes_;
};

TEST(IsoVolume, ReadsThePrimaryDescriptor) {
    const TinyIso iso(11702, {});
    const cd::PrimaryVolume volume = cd::read_primary_volume(iso.source());
    EXPECT_EQ(volume.volume_id, "TINY");
    // The root extent comes back as stated, session start included.
    EXPECT_EQ(volume.root_extent, 11702u + 18);
    EXPECT_EQ(volume.root_size, 2048u);
    EXPECT_EQ(volume.volume_space_size, 24u);
}

TEST(IsoVolume, RefusesShortImagesAndMissingDescriptors) {
    struct Case {
        const char* what;
        std::function<void(TinyIso&)> damage;
        const char* message;
    };
    // Each case damages one thing in an otherwise sound image. With 16 sectors there is no room
    // for the PVD at sector 16, and byte 3 breaks CD001. Type 2 puts a supplementary descriptor
    // where the primary is expected, and 156 + 6 is the first byte of the root extent's big-endian
    // half, so the two halves disagree.
    const std::vector<Case> cases{
        {"16 sectors", [](TinyIso& iso) { iso.bytes_.resize(16 * kSector); }, "too short"},
        {"no CD001", [](TinyIso& iso) { iso.sector(16)[3] = 'X'; }, "no ISO 9660 primary"},
        {"a supplementary descriptor first", [](TinyIso& iso) { iso.sector(16)[0] = 2; },
         "no ISO 9660 primary"},
        {"root extent halves differ", [](TinyIso& iso) { iso.sector(16)[156 + 6] ^= 1; }, "damaged primary"},
        {"512-byte blocks", [](TinyIso& iso) { disc::put_both16(iso.sector(16) + 128, 512); },
         "512-byte logical"},
    };
    for (const Case& c : cases) {
        TinyIso iso(0, {});
        c.damage(iso);
        // A refusal must be a disc::Error whose message starts with the source name and contains
        // the case's phrase. Any other exception type escapes and fails the test.
        try {
            (void)cd::read_primary_volume(iso.source());
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const disc::Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.what << ": " << error.what();
            EXPECT_EQ(std::string(error.what()).rfind("tiny.iso: ", 0), 0u) << error.what();
        }
    }
}

// The lenient readers of the boot and placement checks: they go by the little-endian halves and
// leave judging a damaged image to their callers.
TEST(IsoVolume, LenientReadersOfTheDescriptorAndTheRootFolder) {
    TinyIso iso(11702, {});
    // Wraps one file sector as the fixed-size span the lenient readers take.
    const auto sector = [&iso](std::size_t index) {
        return std::span<const std::uint8_t, kSector>(iso.sector(index), kSector);
    };
    EXPECT_TRUE(cd::is_primary_descriptor(sector(16)));
    EXPECT_FALSE(cd::is_primary_descriptor(sector(17))) << "the terminator";
    const cd::StatedRootFolder root = cd::stated_root_folder(sector(16));
    EXPECT_EQ(root.extent, 11702u + 18);
    EXPECT_EQ(root.size, 2048u);
    // The first record must be "." naming the given extent. Sector 19 is all zeros, so it holds no
    // record at all.
    EXPECT_TRUE(cd::opens_folder_at(sector(18), 11702 + 18));
    EXPECT_FALSE(cd::opens_folder_at(sector(18), 11702 + 19)) << "another extent";
    EXPECT_FALSE(cd::opens_folder_at(sector(19), 0)) << "no record";

    iso.sector(16)[156 + 6] ^= 1; // the root extent's big-endian half disagrees: still read
    EXPECT_EQ(cd::stated_root_folder(sector(16)).extent, 11702u + 18);
    iso.sector(16)[6] = 2; // descriptor version 2
    EXPECT_FALSE(cd::is_primary_descriptor(sector(16)));
    iso.sector(18)[33] = 1; // the first record is ".."
    EXPECT_FALSE(cd::opens_folder_at(sector(18), 11702 + 18));
}

TEST(IsoVolume, RecognisesTheSessionAnImageIsLaidOutFor) {
    // Covers an image at the disc start and at two other offsets. Detection must give back exactly
    // the start it was built for.
    for (const std::uint32_t start : {0u, 11702u, 300u}) {
        const TinyIso iso(start, {});
        const auto source = iso.source();
        const cd::PrimaryVolume volume = cd::read_primary_volume(source);
        // With start + 1 the stated root extent start + 18 maps to file sector 17, the terminator,
        // instead of the root folder at 18.
        EXPECT_TRUE(cd::is_laid_out_for_session(source, volume, start)) << start;
        EXPECT_FALSE(cd::is_laid_out_for_session(source, volume, start + 1)) << start;
        EXPECT_EQ(cd::find_session_start(source, volume), start) << start;
    }
}

TEST(IsoVolume, NoSessionWhenTheRootRecordPointsNowhere) {
    TinyIso iso(11702, {});
    // Bytes 2..9 of the first record hold its extent. The PVD still points at 11702 + 18, but "."
    // there now names 5, so no start fits.
    disc::put_both32(iso.sector(18) + 2, 5); // "." names another extent
    const auto source = iso.source();
    const cd::PrimaryVolume volume = cd::read_primary_volume(source);
    EXPECT_FALSE(cd::is_laid_out_for_session(source, volume, 11702));
    EXPECT_EQ(cd::find_session_start(source, volume), std::nullopt);
}

TEST(IsoVolume, FindsRootFilesByNameWithoutVersion) {
    // Extents are given in order from start + 19: README at 11702 + 19, 1ST_READ.BIN at 11702 + 20
    // and SUB/ at 11702 + 21.
    const TinyIso iso(11702, {"README.;1", "1ST_READ.BIN;1", "SUB/"});
    const auto source = iso.source();
    const cd::PrimaryVolume volume = cd::read_primary_volume(source);
    struct Case {
        const char* name;
        std::optional<std::uint32_t> extent;
    };
    // The stored ";1" version is dropped before matching, and case must match. A query carrying
    // the version finds nothing, as do an empty name and the folder SUB/.
    for (const Case& c :
         {Case{"1ST_READ.BIN", 11702 + 20}, Case{"README", 11702 + 19}, Case{"1st_read.bin", {}},
          Case{"1ST_READ.BIN;1", {}}, Case{"SUB/", {}}, Case{"", {}}}) {
        const auto file = cd::find_root_file(source, volume, 11702, c.name);
        ASSERT_EQ(file.has_value(), c.extent.has_value()) << c.name;
        if (file) {
            EXPECT_EQ(file->extent, *c.extent) << c.name;
        }
    }
}

} // namespace
