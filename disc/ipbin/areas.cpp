/*
 * Reads and writes which regions a disc starts in, in two places of an IP.BIN: the area-symbol
 * field and the texts of the first three area-protection slots. A Region's enum value is used as
 * an index everywhere: into the letter, name, key and text tables, into the symbol field and as
 * the slot number. write_area_texts and regions_with_wrong_text both build their text with
 * slot_text, so a check compares against exactly what a write would put down.
 */
#include "ipbin/areas.h"

#include "cd/ip_bin.h"

#include <algorithm>

namespace ipbin {
namespace {

// Values 0 to 2 double as table index, symbol place and slot number; a new Region needs an entry
// in every table below.
std::size_t place(Region region) { return static_cast<std::size_t>(region); }

// The longest text, "For JAPAN,TAIWAN,PHILIPINES.", is exactly 28 characters, so resize only pads:
// USA on gives "For USA and CANADA." plus 9 spaces, any region off gives 28 spaces.
std::string slot_text(Region region, bool on) {
    std::string text = on ? std::string(region_text(region)) : std::string();
    text.resize(kAreaTextSize, ' ');
    return text;
}

// Skips the slot's 4 code bytes: Europe's text starts at 0x3700 + 2 * 32 + 4 = 0x3744.
std::size_t text_offset(Region region) {
    return kAreaTextsOffset + place(region) * kAreaSlotSize + kAreaSlotCodeSize;
}

} // namespace

bool AreaSet::has(Region region) const {
    switch (region) {
    case Region::japan: return japan;
    case Region::usa: return usa;
    case Region::europe: return europe;
    }
    // Reached only for a value outside the enum, such as one made by a cast.
    return false;
}

void AreaSet::set(Region region, bool on) {
    switch (region) {
    case Region::japan: japan = on; break;
    case Region::usa: usa = on; break;
    case Region::europe: europe = on; break;
    }
}

char region_letter(Region region) {
    static constexpr char kLetters[] = {'J', 'U', 'E'};
    return kLetters[place(region)];
}

const char* region_name(Region region) {
    static constexpr const char* kNames[] = {"Japan", "USA", "Europe"};
    return kNames[place(region)];
}

const char* region_key(Region region) {
    static constexpr const char* kKeys[] = {"japan", "usa", "europe"};
    return kKeys[place(region)];
}

std::string_view region_text(Region region) {
    static constexpr std::string_view kTexts[] = {"For JAPAN,TAIWAN,PHILIPINES.", "For USA and CANADA.",
                                                  "For EUROPE."};
    return kTexts[place(region)];
}

// A region counts only with its own upper-case letter in its own place: "UJE" gives Europe alone,
// since 'U' sits in Japan's place and 'J' in the USA's.
AreaSet read_area_symbols(std::span<const std::uint8_t> ip_bin) {
    AreaSet areas;
    for (const Region region : kRegions)
        areas.set(region, ip_bin[cd::kAreaSymbolsField.offset + place(region)] == region_letter(region));
    return areas;
}

void write_area_symbols(std::span<std::uint8_t> ip_bin, AreaSet areas) {
    auto field = ip_bin.subspan(cd::kAreaSymbolsField.offset, cd::kAreaSymbolsField.length);
    // Blanking all 8 places first leaves places 3 to 7 and every region left out as spaces.
    std::fill(field.begin(), field.end(), static_cast<std::uint8_t>(' '));
    for (const Region region : kRegions)
        if (areas.has(region))
            field[place(region)] = static_cast<std::uint8_t>(region_letter(region));
}

void write_area_texts(std::span<std::uint8_t> ip_bin, AreaSet areas) {
    for (const Region region : kRegions) {
        const std::string text = slot_text(region, areas.has(region));
        // Writes the 28 text bytes only, so the branch and no-op at the start of each slot are
        // kept.
        std::copy(text.begin(), text.end(), ip_bin.begin() + text_offset(region));
    }
}

std::vector<Region> regions_with_wrong_text(std::span<const std::uint8_t> ip_bin, AreaSet areas) {
    std::vector<Region> wrong;
    for (const Region region : kRegions) {
        const std::string expected = slot_text(region, areas.has(region));
        // Compares the 28 text bytes only; a slot whose code bytes differ is not reported.
        if (!std::equal(expected.begin(), expected.end(), ip_bin.begin() + text_offset(region),
                        [](char e, std::uint8_t actual) { return static_cast<std::uint8_t>(e) == actual; }))
            wrong.push_back(region);
    }
    return wrong;
}

} // namespace ipbin
