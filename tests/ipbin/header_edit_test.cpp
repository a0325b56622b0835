// Setting the header: each field set and read back, the refusals of each rule as a table, the
// check value's known answer, the area texts, and every byte outside what changed kept.
#include "ipbin/areas.h"
#include "ipbin/device_info.h"
#include "ipbin/field_rules.h"
#include "ipbin/header_edit.h"
#include "ipbin/header_report.h"
#include "ipbin/logo.h"
#include "ipbin/peripherals.h"
#include "ipbin/release_date.h"

#include "cd/ip_bin.h"
#include "common/error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace ipbin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An IP.BIN of pseudo-random bytes after the hardware id, so that a byte changed by mistake shows.
Bytes noisy_ip_bin() {
    // kIpBinSize bytes, every one overwritten below.
    Bytes ip_bin(cd::kIpBinSize);
    std::uint32_t state = 12345;
    for (auto& byte : ip_bin) {
        // A fixed seed, so every call gives the same bytes and a failing offset can be reproduced.
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    // The hardware id replaces the first bytes, so require_ip_bin accepts the buffer as an IP.BIN.
    std::copy(cd::kHardwareId.begin(), cd::kHardwareId.end(), ip_bin.begin());
    return ip_bin;
}

// Returns the bytes as a string so failures print readable text; offset + length must lie inside
// ip_bin.
std::string bytes_at(const Bytes& ip_bin, std::size_t offset, std::size_t length) {
    return std::string(ip_bin.begin() + static_cast<std::ptrdiff_t>(offset),
                       ip_bin.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

struct FieldCase {
    // name labels failures; change sets one or more members of HeaderChanges; offset is where the
    // stored text begins.
    const char* name;
    std::function<void(HeaderChanges&)> change;
    std::size_t offset;
    // stored includes the padding, and read_back picks from the report the value to compare with
    // shown.
    std::string stored; // the whole field as written
    std::function<std::string(const HeaderReport&)> read_back;
    std::string shown;
};

TEST(SetField, EachFieldIsWrittenPaddedAndReadsBack) {
    const std::vector<FieldCase> cases = {
        {"title", [](HeaderChanges& c) { c.title = text_value(kTitle, "MY GAME"); }, 0x80,
         "MY GAME" + std::string(121, ' '), [](const HeaderReport& r) { return r.title; }, "MY GAME"},
        {"title of 128", [](HeaderChanges& c) { c.title = text_value(kTitle, std::string(128, 'x')); }, 0x80,
         std::string(128, 'x'), [](const HeaderReport& r) { return r.title; }, std::string(128, 'x')},
        {"company", [](HeaderChanges& c) { c.company = text_value(kCompany, "Me & You"); }, 0x70,
         "Me & You        ", [](const HeaderReport& r) { return r.company; }, "Me & You"},
        {"product", [](HeaderChanges& c) { c.product = text_value(kProductNumber, "T-12345"); }, 0x40,
         "T-12345   ", [](const HeaderReport& r) { return r.product_number; }, "T-12345"},
        {"version", [](HeaderChanges& c) { c.version = version_value("V2.013"); }, 0x4A, "V2.013",
         [](const HeaderReport& r) { return r.version; }, "V2.013"},
        {"date", [](HeaderChanges& c) { c.date = date_value("20240229"); }, 0x50, "20240229        ",
         [](const HeaderReport& r) { return r.release_date; }, "20240229"},
        {"boot file", [](HeaderChanges& c) { c.boot_file = boot_file_value("GAME_01.BIN"); }, 0x60,
         "GAME_01.BIN     ", [](const HeaderReport& r) { return r.boot_file; }, "GAME_01.BIN"},
        {"areas U", [](HeaderChanges& c) { c.areas = areas_value("u"); }, 0x30, " U      ",
         [](const HeaderReport& r) { return std::string(r.areas.usa && !r.areas.japan && !r.areas.europe ? "U" : "?"); },
         "U"},
        {"areas EJ", [](HeaderChanges& c) { c.areas = areas_value("EJ"); }, 0x30, "J E     ",
         [](const HeaderReport& r) { return r.area_symbols; }, "J E"},
        {"peripherals", [](HeaderChanges& c) { c.peripherals = peripherals_value("e000f10"); }, 0x38, "E000F10 ",
         [](const HeaderReport& r) { return peripherals_hex(r.peripherals.value_or(0xFFFFFFF)); }, "E000F10"},
        {"vga off after peripherals",
         [](HeaderChanges& c) {
             // Clearing VGA after setting the peripherals turns E000F10 into E000F00, so the VGA
             // change is applied over the peripherals value.
             c.peripherals = peripherals_value("E000F10");
             c.vga = yes_no_value("--vga", "no");
         },
         0x38, "E000F00 ", [](const HeaderReport& r) { return peripherals_hex(r.peripherals.value_or(0)); }, "E000F00"},
        {"windows ce on",
         [](HeaderChanges& c) {
             // Windows CE on sets the lowest bit, 0000000 becoming 0000001; read_back masks with
             // kWindowsCeFlag to show just that bit.
             c.peripherals = peripherals_value("0000000");
             c.windows_ce = yes_no_value("--windows-ce", "yes");
         },
         0x38, "0000001 ",
         [](const HeaderReport& r) { return std::to_string(r.peripherals.value_or(0) & kWindowsCeFlag); }, "1"},
        {"disc", [](HeaderChanges& c) { c.disc = disc_value("2/3"); }, 0x24, " CD-ROM2/3  ",
         [](const HeaderReport& r) { return std::to_string(r.device.disc->number) + "/" + std::to_string(r.device.disc->count); },
         "2/3"},
        {"media", [](HeaderChanges& c) { c.media = media_value("mil cd"); }, 0x24, " MIL CD1/1  ",
         [](const HeaderReport& r) { return r.device.media; }, "MIL CD"},
        {"media and disc",
         [](HeaderChanges& c) {
             // A two-digit disc fills the device field to its end: " GD-ROM12/99" runs from 0x24
             // to 0x30.
             c.media = media_value("GD-ROM");
             c.disc = disc_value("12/99");
         },
         0x24, " GD-ROM12/99", [](const HeaderReport& r) { return r.device.media; }, "GD-ROM"},
    };
    for (const FieldCase& c : cases) {
        // A fresh buffer each case, so no case sees another's writes.
        Bytes ip_bin = noisy_ip_bin();
        // A well-formed device information to start from.
        const std::string device = "0000 CD-ROM1/1  ";
        // The 16-byte device field at 0x20 holds the check value, media and disc, so the media
        // case keeps the 1/1 found here and the disc case keeps CD-ROM.
        std::copy(device.begin(), device.end(), ip_bin.begin() + 0x20);
        HeaderChanges changes;
        c.change(changes);
        apply_changes(ip_bin, changes);
        // Compares the whole field, padding included: "Me & You" padded with 8 spaces to the
        // company field's 16.
        EXPECT_EQ(bytes_at(ip_bin, c.offset, c.stored.size()), c.stored) << c.name;
        // Reading back through the report checks that the written text parses as the same value.
        const HeaderReport report = read_header_report(ip_bin);
        EXPECT_EQ(c.read_back(report), c.shown) << c.name;
        // The check value must agree with the header after every change.
        EXPECT_TRUE(report.check_matches()) << c.name;
    }
}

struct RefusalCase {
    const char* name;
    // parse calls one value parser, which must throw; message is compared whole, not as a
    // substring.
    std::function<void()> parse;
    std::string message; // the whole reason
};

TEST(SetField, RefusalsNameTheOptionTheFieldAndTheRule) {
    const std::vector<RefusalCase> cases = {
        {"title too long", [] { (void)text_value(kTitle, std::string(129, 'a')); },
         "--title " + std::string(129, 'a') + ": 129 characters, but the title field holds 128"},
        {"company too long", [] { (void)text_value(kCompany, "ABCDEFGHIJKLMNOPQ"); },
         "--company ABCDEFGHIJKLMNOPQ: 17 characters, but the company field holds 16"},
        {"product too long", [] { (void)text_value(kProductNumber, "T-123456789"); },
         "--product T-123456789: 11 characters, but the product number field holds 10"},
        {"title not ASCII", [] { (void)text_value(kTitle, "Caf\xC3\xA9"); },
         "--title Caf\\xC3\\xA9: not printable ASCII (space to ~); the title field holds 128 printable ASCII characters"},
        {"company with a tab", [] { (void)text_value(kCompany, "A\tB"); },
         "--company A\\x09B: not printable ASCII (space to ~); the company field holds 16 printable ASCII characters"},
        {"version without V", [] { (void)version_value("1.000"); },
         "--version 1.000: expected Vx.yyy: a V, a digit, a dot and three digits (V1.000)"},
        {"version short", [] { (void)version_value("V1.00"); },
         "--version V1.00: expected Vx.yyy: a V, a digit, a dot and three digits (V1.000)"},
        {"version lower v", [] { (void)version_value("v1.000"); },
         "--version v1.000: expected Vx.yyy: a V, a digit, a dot and three digits (V1.000)"},
        {"date not in a leap year", [] { (void)date_value("20230229"); },
         "--date 20230229: expected a real date as YYYYMMDD (20261213), or today"},
        {"date month 13", [] { (void)date_value("20261301"); },
         "--date 20261301: expected a real date as YYYYMMDD (20261213), or today"},
        {"date with dashes", [] { (void)date_value("2026-12-13"); },
         "--date 2026-12-13: expected a real date as YYYYMMDD (20261213), or today"},
        {"boot file lower case", [] { (void)boot_file_value("1st_read.bin"); },
         "--boot-file 1st_read.bin: lower-case letters, but the disc stores names in upper case: use --boot-file "
         "1ST_READ.BIN"},
        {"boot file two dots", [] { (void)boot_file_value("A.B.BIN"); },
         "--boot-file A.B.BIN: not a name the console finds in the root folder: upper-case letters, digits and _, with "
         "one dot (1ST_READ.BIN), at most 16 characters"},
        {"boot file no dot", [] { (void)boot_file_value("BOOT"); },
         "--boot-file BOOT: not a name the console finds in the root folder: upper-case letters, digits and _, with "
         "one dot (1ST_READ.BIN), at most 16 characters"},
        {"boot file with a dash, lower case", [] { (void)boot_file_value("my-game.bin"); },
         "--boot-file my-game.bin: not a name the console finds in the root folder: upper-case letters, digits and _, "
         "with one dot (1ST_READ.BIN), at most 16 characters"},
        {"boot file too long", [] { (void)boot_file_value("ABCDEFGHIJKLM.BIN"); },
         "--boot-file ABCDEFGHIJKLM.BIN: 17 characters, but the boot file field holds 16"},
        {"boot file empty", [] { (void)boot_file_value(""); },
         "--boot-file : not a name the console finds in the root folder: upper-case letters, digits and _, with one "
         "dot (1ST_READ.BIN), at most 16 characters"},
        {"areas unknown", [] { (void)areas_value("JX"); },
         "--areas JX: expected one or more of J (Japan), U (USA) and E (Europe), as JUE"},
        {"areas none", [] { (void)areas_value(""); },
         "--areas : expected one or more of J (Japan), U (USA) and E (Europe), as JUE"},
        {"vga maybe", [] { (void)yes_no_value("--vga", "maybe"); }, "--vga maybe: expected yes or no"},
        {"peripherals six digits", [] { (void)peripherals_value("E000F1"); },
         "--peripherals E000F1: expected 7 hex digits (E000F10)"},
        {"peripherals not hex", [] { (void)peripherals_value("E000G10"); },
         "--peripherals E000G10: expected 7 hex digits (E000F10)"},
        {"disc 3 of 2", [] { (void)disc_value("3/2"); },
         "--disc 3/2: expected X/Y, disc X of Y, with 1 <= X <= Y <= 99 (1/1)"},
        {"disc 0", [] { (void)disc_value("0/1"); }, "--disc 0/1: expected X/Y, disc X of Y, with 1 <= X <= Y <= 99 (1/1)"},
        {"disc of 100", [] { (void)disc_value("1/100"); },
         "--disc 1/100: expected X/Y, disc X of Y, with 1 <= X <= Y <= 99 (1/1)"},
        {"media DVD", [] { (void)media_value("DVD"); }, "--media DVD: expected CD-ROM, GD-ROM or MIL CD"},
    };
    // Cases run in one test; ADD_FAILURE records an accepted value and goes on with the next case.
    for (const RefusalCase& c : cases) {
        try {
            c.parse();
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const disc::UsageError& error) {
            // Only disc::UsageError is caught, so any other exception ends the test as a failure.
            EXPECT_EQ(std::string(error.what()), c.message) << c.name;
        }
    }
}

TEST(CheckValue, KnownAnswerAndWrittenOnEveryChange) {
    Bytes ip_bin = noisy_ip_bin();
    HeaderChanges changes;
    // The product number and version fields are contiguous, 10 and 6 characters from 0x40.
    changes.product = text_value(kProductNumber, "T-00000");
    changes.version = version_value("V1.000");
    apply_changes(ip_bin, changes);
    EXPECT_EQ(bytes_at(ip_bin, 0x40, 16), "T-00000   V1.000");
    // The check value is written as four text characters at 0x20, the start of the device field.
    EXPECT_EQ(bytes_at(ip_bin, 0x20, 4), "2BF2");

    // No change at all still writes it.
    ip_bin[0x20] = 'Z';
    // Corrupting one character first shows the check value is rewritten, not merely kept.
    apply_changes(ip_bin, HeaderChanges{});
    EXPECT_EQ(bytes_at(ip_bin, 0x20, 4), "2BF2");
    EXPECT_TRUE(read_header_report(ip_bin).check_matches());
}

TEST(AreaTexts, RewrittenWithTheAreasKeepingEachSlotsCode) {
    Bytes ip_bin = noisy_ip_bin();
    // A copy to compare each slot's code and the untouched slots with.
    const Bytes before = ip_bin;
    HeaderChanges changes;
    changes.areas = areas_value("JE");
    apply_changes(ip_bin, changes);
    // Slots are 32 bytes from 0x3700: a 4-byte code kept as it was, then 28 bytes of text.
    const auto slot_text = [&](std::size_t slot) { return bytes_at(ip_bin, 0x3700 + 32 * slot + 4, 28); };
    EXPECT_EQ(slot_text(0), "For JAPAN,TAIWAN,PHILIPINES.");
    // USA is not among the areas, so its slot text is blanked to spaces.
    EXPECT_EQ(slot_text(1), std::string(28, ' '));
    EXPECT_EQ(slot_text(2), "For EUROPE.                 ");
    for (std::size_t slot = 0; slot < 8; ++slot)
        EXPECT_EQ(bytes_at(ip_bin, 0x3700 + 32 * slot, 4), bytes_at(before, 0x3700 + 32 * slot, 4)) << slot;
    // Slots 3 to 7 are not area slots for J, U or E and must keep every byte.
    for (std::size_t slot = 3; slot < 8; ++slot)
        EXPECT_EQ(bytes_at(ip_bin, 0x3700 + 32 * slot, 32), bytes_at(before, 0x3700 + 32 * slot, 32)) << slot;

    const HeaderReport agreeing = read_header_report(ip_bin);
    EXPECT_TRUE(agreeing.areas_with_wrong_text.empty());
    // The symbols at 0x30 are "J E", so 0x31 is the USA position; slot 1 is still blank, and the
    // report names USA alone.
    ip_bin[0x30 + 1] = 'U'; // the symbols now say USA too, the texts do not
    EXPECT_EQ(read_header_report(ip_bin).areas_with_wrong_text, std::vector<Region>{Region::usa});
}

// The parts of the file a change may touch: [offset, end).
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// Ranges are half-open; bytes inside any of them may differ freely.
void expect_only_changed_within(const Bytes& before, const Bytes& after, const Ranges& allowed, const char* what) {
    ASSERT_EQ(before.size(), after.size());
    std::size_t outside = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const bool inside = std::any_of(allowed.begin(), allowed.end(),
                                        [i](const auto& range) { return i >= range.first && i < range.second; });
        // outside++ == 0 holds only for the first outside change, so first keeps the lowest such
        // offset while outside counts them all.
        if (!inside && before[i] != after[i] && outside++ == 0)
            first = i;
    }
    // The message gives the first stray offset in hex, the form the offsets above use.
    EXPECT_EQ(outside, 0u) << what << ": first changed byte outside the fields at 0x" << std::hex << first;
}

// Applies every option at once, then each field alone, checking no byte outside the allowed places
// changes.
TEST(Unchanged, EveryByteOutsideTheFieldsTheAreaTextsAndTheLogo) {
    const Bytes before = noisy_ip_bin();
    HeaderChanges all;
    all.title = text_value(kTitle, "T");
    all.company = text_value(kCompany, "C");
    all.product = text_value(kProductNumber, "P");
    all.version = version_value("V9.999");
    all.date = date_value("20000101");
    all.boot_file = boot_file_value("A.B");
    all.areas = areas_value("JUE");
    all.peripherals = peripherals_value("1234567");
    all.vga = true;
    all.windows_ce = false;
    all.disc = disc_value("1/2");
    all.media = media_value("GD-ROM");
    all.logo = LogoChange::clear;

    Bytes after = before;
    apply_changes(after, all);
    // Every header field and the device field, from the check value at 0x20 to the end of the
    // title at 0x100.
    const Ranges header_fields = {{0x20, 0x100}};
    // The text parts of slots 0 to 2, leaving out each slot's 4-byte code.
    const Ranges area_texts = {{0x3704, 0x3720}, {0x3724, 0x3740}, {0x3744, 0x3760}};
    Ranges allowed = header_fields;
    allowed.insert(allowed.end(), area_texts.begin(), area_texts.end());
    allowed.emplace_back(kLogoOffset, kLogoOffset + kLogoAreaSize);
    expect_only_changed_within(before, after, allowed, "every option");
    // The fields' own bytes: the hardware id and maker id stay.
    EXPECT_EQ(bytes_at(after, 0, 0x20), bytes_at(before, 0, 0x20));

    // One field at a time changes that field and the check value only.
    struct One {
        const char* name;
        std::function<void(HeaderChanges&)> change;
        std::pair<std::size_t, std::size_t> field;
    };
    // Each change is assigned directly to the field of HeaderChanges and goes through
    // apply_changes alone.
    for (const One& one : std::vector<One>{
             {"title", [](HeaderChanges& c) { c.title = "T"; }, {0x80, 0x100}},
             {"company", [](HeaderChanges& c) { c.company = "C"; }, {0x70, 0x80}},
             {"boot file", [](HeaderChanges& c) { c.boot_file = "A.B"; }, {0x60, 0x70}},
             {"date", [](HeaderChanges& c) { c.date = "20000101"; }, {0x50, 0x60}},
             {"version", [](HeaderChanges& c) { c.version = "V9.999"; }, {0x4A, 0x50}},
             {"product", [](HeaderChanges& c) { c.product = "P"; }, {0x40, 0x4A}},
             {"peripherals", [](HeaderChanges& c) { c.vga = true; }, {0x38, 0x40}},
             {"media", [](HeaderChanges& c) { c.media = "GD-ROM"; }, {0x24, 0x30}},
         }) {
        HeaderChanges changes;
        one.change(changes);
        Bytes changed = before;
        apply_changes(changed, changes);
        // Besides its own field, each change may alter only the check value at 0x20 to 0x24.
        expect_only_changed_within(before, changed, {one.field, {0x20, 0x24}}, one.name);
    }
}

TEST(ReleaseDate, RealDaysOnlyAndTodayFromSourceDateEpoch) {
    // Leap days follow the Gregorian rule: a year divisible by 400 has one, a century year
    // otherwise has none.
    for (const char* good : {"20240229", "20000229", "19981127", "99991231", "00010101"})
        EXPECT_TRUE(is_real_date(good)) << good;
    // Refused: day 29 in non-leap years, a 31st in a 30-day month, month or day 0, year 0, and
    // strings not exactly eight digits.
    for (const char* bad : {"19000229", "20230229", "20260431", "20260001", "20260100", "00000101", "2026121",
                            "202612130", "2026121x"})
        EXPECT_FALSE(is_real_date(bad)) << bad;
#ifdef _WIN32
    // today_date() takes the day from SOURCE_DATE_EPOCH when it is set, so the expected answer is
    // fixed.
    _putenv_s("SOURCE_DATE_EPOCH", "1700000000");
#else
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
#endif
    EXPECT_EQ(today_date(), "20231114");
    // date_value("today") must give the same text as today_date().
    EXPECT_EQ(date_value("today"), "20231114");
#ifdef _WIN32
    // An empty value removes the variable, so later tests and the check below use the clock.
    _putenv_s("SOURCE_DATE_EPOCH", "");
#else
    unsetenv("SOURCE_DATE_EPOCH");
#endif
    // Without the variable the clock's day must still pass is_real_date.
    EXPECT_TRUE(is_real_date(today_date()));
}

TEST(DeviceInfo, ReadsCheckMediaAndDisc) {
    struct Case {
        const char* field;
        std::optional<std::uint16_t> check;
        const char* media;
        std::optional<DiscNumber> disc;
    };
    for (const Case& c : {
             // The first four characters are read as a hex check value when they are hex; media
             // comes next and a disc X/Y after it.
             Case{"2BF2 CD-ROM1/1", 0x2BF2, "CD-ROM", DiscNumber{1, 1}},
             Case{"8B40 GD-ROM2/3", 0x8B40, "GD-ROM", DiscNumber{2, 3}},
             Case{"0000 MIL CD12/99", 0, "MIL CD", DiscNumber{12, 99}},
             Case{"ABCD CD-ROM", 0xABCD, "CD-ROM", std::nullopt},
             Case{"XYZW CD-ROM 1/2", std::nullopt, "CD-ROM", DiscNumber{1, 2}},
             Case{"", std::nullopt, "", std::nullopt},
         }) {
        Bytes ip_bin = noisy_ip_bin();
        std::string field = c.field;
        // Padded with spaces to the 16-byte field, so the empty case is all spaces and gives empty
        // media and no disc.
        field.resize(16, ' ');
        std::copy(field.begin(), field.end(), ip_bin.begin() + 0x20);
        const DeviceInfo info = read_device_info(ip_bin);
        EXPECT_EQ(info.stated_check, c.check) << c.field;
        EXPECT_EQ(info.media, c.media) << c.field;
        EXPECT_EQ(info.disc, c.disc) << c.field;
    }
}

TEST(RequireIpBin, SizeAndHardwareId) {
    EXPECT_NO_THROW(require_ip_bin(noisy_ip_bin()));
    // The size must be exactly 32,768 bytes, and the message prints both counts with thousands
    // separators.
    EXPECT_THAT([] { require_ip_bin(Bytes(1234, 0)); },
                testing::ThrowsMessage<disc::Error>(testing::StrEq("1,234 bytes; an IP.BIN is exactly 32,768 bytes")));
    Bytes wrong = noisy_ip_bin();
    // Byte 3 lies within the hardware id copied in by noisy_ip_bin, so changing it breaks the id
    // check.
    wrong[3] = 'X';
    EXPECT_THAT([&] { require_ip_bin(wrong); },
                testing::ThrowsMessage<disc::Error>(testing::HasSubstr("does not start with the hardware id")));
}

} // namespace
} // namespace ipbin
