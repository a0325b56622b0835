// The converter's inputs must hold, when the image is complete, what they held when they were
// checked: an ISO or an audio file rewritten while vorlix reads it ends the run with no image.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cd/audio_file.h"
#include "cd/cdi_converter.h"
#include "common/byte_order.h"
#include "common/error.h"

namespace {

namespace fs = std::filesystem;

// The ISO 9660 logical sector size.
constexpr std::size_t kSector = 2048;

// Fills a 34-byte ISO 9660 directory record: its length, the extent and data length in both byte
// orders, flag 2 for a folder, and a one-byte name, where 0 names "." and 1 names "..".
void put_record(std::uint8_t* p, std::uint32_t extent, std::uint32_t size, bool folder, std::uint8_t name) {
    p[0] = 34;
    disc::put_both32(p + 2, extent);
    disc::put_both32(p + 10, size);
    p[25] = folder ? 2 : 0;
    p[32] = 1;
    p[33] = name;
}

// An ISO laid out for `start` with an IP.BIN header, a primary volume descriptor, the terminator
// and a root folder of "." and ".." only: enough for vorlix to convert it.
std::vector<std::uint8_t> bootable_iso(std::uint32_t start, std::size_t sectors) {
    // The 16-byte IP.BIN signature at the start of sector 0.
    std::vector<std::uint8_t> bytes(sectors * kSector, 0);
    std::memcpy(bytes.data(), "SEGA SEGAKATANA ", 16);
    // The primary volume descriptor sits in sector 16: type 1, "CD001", version 1, a blank 32-byte
    // volume name, the volume size in sectors, 2048-byte blocks, and the root record at offset
    // 156.
    std::uint8_t* pvd = bytes.data() + 16 * kSector;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memset(pvd + 40, ' ', 32);
    disc::put_both32(pvd + 80, static_cast<std::uint32_t>(sectors));
    disc::put_both16(pvd + 128, 2048);
    // Extents are disc addresses, so sector 18 of the file is start + 18 once the image is placed
    // at `start`.
    put_record(pvd + 156, start + 18, 2048, true, 0);
    // Sector 17 holds the set terminator, type 255.
    std::uint8_t* terminator = bytes.data() + 17 * kSector;
    terminator[0] = 255;
    std::memcpy(terminator + 1, "CD001", 5);
    // The root folder in sector 18 lists "." and "..", both pointing back at the root itself.
    put_record(bytes.data() + 18 * kSector, start + 18, 2048, true, 0);
    put_record(bytes.data() + 18 * kSector + 34, start + 18, 2048, true, 1);
    return bytes;
}

class ConverterInputs : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets its own folder named after it; anything left there by an earlier run is
        // removed first.
        folder_ = fs::temp_directory_path() /
                  ("tarnwick-converter-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // The error of a conversion whose progress callback runs `meddle` once, or "" when none.
    std::string convert_meddled(const std::string& iso, cd::ConversionOptions options,
                                const std::function<void()>& meddle) {
        bool done = false;
        // options arrives as a copy, so forcing one thread and a progress callback leaves the
        // caller's value alone.
        options.threads = 1;
        // Only the first report runs meddle, so the inputs change once, after the conversion has
        // started.
        options.progress = [&](std::uint64_t, std::uint64_t) {
            if (!done)
                meddle();
            done = true;
        };
        try {
            (void)cd::convert_iso_to_cdi(iso, (folder_ / "out.cdi").string(), options);
        } catch (const disc::Error& error) {
            return error.what();
        }
        return "";
    }

    // Only the inputs are left in the folder: no image and no partial file.
    std::vector<std::string> leftovers(const std::vector<std::string>& inputs) const {
        // Any name here besides the inputs, such as out.cdi or a partial file, means the failed
        // run left something behind.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            if (std::find(inputs.begin(), inputs.end(), name) == inputs.end())
                names.push_back(name);
        }
        return names;
    }

    fs::path folder_;
};

// The baseline: with nothing changed, the same ISO converts and out.cdi appears, so the failures
// below come from the changes alone.
TEST_F(ConverterInputs, AnUntouchedIsoConverts) {
    const std::string iso = write_file("a.iso", bootable_iso(cd::kBootSessionLba, 600));
    EXPECT_EQ(convert_meddled(iso, {}, [] {}), "");
    EXPECT_TRUE(fs::exists(folder_ / "out.cdi"));
}

TEST_F(ConverterInputs, AnIsoRewrittenWhileConvertingLeavesNoImage) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
    };
    // One change keeps size and content and only moves the modification time 3 seconds later; the
    // other appends one 2048-byte sector.
    const std::vector<Case> cases{
        {"a later modification time",
         [](const std::string& path) { fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(3)); }},
        {"one more sector", [](const std::string& path) {
             std::ofstream(path, std::ios::binary | std::ios::app).write(std::string(kSector, 'x').data(), kSector);
         }}};
    for (const Case& c : cases) {
        // The ISO is written afresh for each case, since the previous case altered it.
        const std::string iso = write_file("a.iso", bootable_iso(cd::kBootSessionLba, 600));
        EXPECT_EQ(convert_meddled(iso, {}, [&] { c.change(iso); }),
                  iso + ": changed while it was being converted; run again when it is final")
            << c.name;
        EXPECT_EQ(leftovers({"a.iso"}), std::vector<std::string>{}) << c.name;
    }
}

TEST_F(ConverterInputs, AnAudioFileRewrittenWhileConvertingLeavesNoImage) {
    const std::vector<std::uint8_t> samples(400 * cd::kRawSectorSize, 0x5A);
    const std::string song = write_file("song.raw", samples);
    cd::ConversionOptions options;
    options.audio.push_back(cd::inspect_audio_file(song));
    // With 400 raw sectors of song, the data session starts 400 sectors plus the session gap into
    // the disc, and the ISO is built for that address.
    const std::uint32_t start = cd::iso_session_start(cd::DiscLayout::audio_data, options.audio);
    EXPECT_EQ(start, 400u + cd::kSessionGapSectors);
    // The change below moves the song's time 5 seconds earlier: a time going back must count as a
    // change as well.
    const std::string iso = write_file("a.iso", bootable_iso(start, 40));
    // The first progress report comes while the song is copied.
    EXPECT_EQ(convert_meddled(iso, options,
                              [&] { fs::last_write_time(song, fs::last_write_time(song) - std::chrono::seconds(5)); }),
              song + ": changed while it was being converted; run again when it is final");
    EXPECT_EQ(leftovers({"a.iso", "song.raw"}), std::vector<std::string>{});
}

TEST_F(ConverterInputs, AnAudioFileChangedAfterItWasCheckedIsNotCopied) {
    const std::string song = write_file("song.raw", std::vector<std::uint8_t>(400 * cd::kRawSectorSize, 1));
    cd::ConversionOptions options;
    options.audio.push_back(cd::inspect_audio_file(song));
    const std::string iso = write_file("a.iso", bootable_iso(400 + cd::kSessionGapSectors, 40));
    // The song is replaced after inspection by 300 sectors of other bytes, before conversion
    // begins; the converter must compare against what was inspected and stop before copying.
    write_file("song.raw", std::vector<std::uint8_t>(300 * cd::kRawSectorSize, 2));
    // Nothing is changed during this run; the difference is already there when it starts.
    EXPECT_EQ(convert_meddled(iso, options, [] {}),
              song + ": changed while it was being converted; run again when it is final");
    EXPECT_EQ(leftovers({"a.iso", "song.raw"}), std::vector<std::string>{});
}

} // namespace
