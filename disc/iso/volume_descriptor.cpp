/*
 * Fills one sector with a volume descriptor of the kind asked for, or with the set terminator, at
 * the fixed byte offsets listed first. Texts go through shown, which keeps UTF-8 for Joliet and
 * turns the rest into printable ASCII. They then go through put_text, which pads the field with
 * spaces and writes single bytes or UCS-2. primary_volume_id and check_descriptor_text are checks
 * on the texts, and both count characters rather than bytes.
 */
#include "volume_descriptor.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "common/error.h"
#include "common/utf8.h"
#include "dates.h"
#include "names.h"
#include "version.h"

namespace disc::iso {

namespace {

constexpr std::uint8_t kTypePrimary = 1;
constexpr std::uint8_t kTypeSupplementary = 2;
constexpr std::uint8_t kTypeTerminator = 255;
constexpr std::string_view kStandardIdentifier = "CD001";

constexpr std::size_t kOffsetType = 0;
constexpr std::size_t kOffsetStandard = 1;
constexpr std::size_t kOffsetVersion = 6;
constexpr std::size_t kOffsetSystemId = 8;
constexpr std::size_t kOffsetVolumeId = 40;
constexpr std::size_t kOffsetSpaceSize = 80;
constexpr std::size_t kOffsetEscapes = 88;
constexpr std::size_t kOffsetSetSize = 120;
constexpr std::size_t kOffsetSequence = 124;
constexpr std::size_t kOffsetBlockSize = 128;
constexpr std::size_t kOffsetPathTableSize = 132;
constexpr std::size_t kOffsetLPathTable = 140;
constexpr std::size_t kOffsetOptionalLPathTable = 144;
constexpr std::size_t kOffsetMPathTable = 148;
constexpr std::size_t kOffsetOptionalMPathTable = 152;
constexpr std::size_t kOffsetRootRecord = 156;
constexpr std::size_t kOffsetVolumeSetId = 190;
constexpr std::size_t kOffsetPublisherId = 318;
constexpr std::size_t kOffsetPreparerId = 446;
constexpr std::size_t kOffsetApplicationId = 574;
constexpr std::size_t kOffsetCopyrightFile = 702;
constexpr std::size_t kOffsetAbstractFile = 739;
constexpr std::size_t kOffsetBibliographicFile = 776;
constexpr std::size_t kOffsetCreationDate = 813;
constexpr std::size_t kOffsetModificationDate = 830;
constexpr std::size_t kOffsetExpirationDate = 847;
constexpr std::size_t kOffsetEffectiveDate = 864;
constexpr std::size_t kOffsetFileStructureVersion = 881;
// These tie the root record and the dates to the offsets after them, so a change to a length in
// iso_constants.h that would shift the layout stops the build.
static_assert(kOffsetRootRecord + kRootRecordLength == kOffsetVolumeSetId);
static_assert(kOffsetEffectiveDate + kVolumeDateLength == kOffsetFileStructureVersion);

constexpr std::size_t kFileIdLength = 37;
constexpr std::string_view kApplicationId = "TARNWICK MKISOFS " TARNWICK_VERSION_STRING;
// Joliet level 3 (UCS-2 level 3).
constexpr std::array<std::uint8_t, 3> kJolietEscape{'%', '/', 'E'};

// Writes text padded with spaces: single bytes, or UCS-2 big-endian for Joliet.
void put_text(std::uint8_t* out, std::size_t field_length, std::string_view text, DescriptorKind kind) {
    // For primary and enhanced descriptors a long text is cut at the field length with no error:
    // 40 characters into a 32-byte field keep the first 32.
    if (kind != DescriptorKind::joliet) {
        std::memset(out, ' ', field_length);
        std::copy_n(text.begin(), std::min(text.size(), field_length), out);
        return;
    }
    std::u16string wide;
    for (char32_t c : decode_utf8(text))
        wide.push_back(c > 0xFFFF ? u'_' : static_cast<char16_t>(c));
    // Each UCS-2 character takes two bytes, so a 32-byte field holds 16 characters; cutting here
    // keeps the copied bytes inside the field.
    wide.resize(std::min(wide.size(), field_length / 2));
    const std::string bytes = ucs2_big_endian(wide);
    // The i + 1 test keeps each pair inside the field; with the 37-byte file fields the last byte
    // is left as the zeroed sector had it.
    for (std::size_t i = 0; i + 1 < field_length; i += 2)
        put_be16(out + i, u' ');
    std::copy(bytes.begin(), bytes.end(), out);
}

// Printable ASCII as given, other characters '_' (one per character).
std::string ascii_text(std::string_view utf8) {
    std::string text;
    for (char32_t c : decode_utf8(utf8))
        text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '_');
    return text;
}

// A descriptor text as the descriptor of `kind` holds it: ASCII for the primary and enhanced
// ones, UTF-8 for Joliet.
std::string shown(std::string_view utf8, DescriptorKind kind) {
    return kind == DescriptorKind::joliet ? std::string(utf8) : ascii_text(utf8);
}

// The enhanced descriptor is a supplementary one of version 2 with file structure version 2.
constexpr std::uint8_t kEnhancedVersion = 2;

} // namespace

Sector volume_descriptor(const VolumeDescriptorFields& fields) {
    Sector sector{};
    std::uint8_t* out = sector.data();
    const DescriptorKind kind = fields.kind;
    // Only the enhanced descriptor carries 2, both here and in the file structure version at the
    // end.
    const std::uint8_t version = kind == DescriptorKind::enhanced ? kEnhancedVersion : 1;
    // Enhanced and Joliet are both supplementary; they differ in version and in the escape
    // sequence.
    put_u8(out + kOffsetType, kind == DescriptorKind::primary ? kTypePrimary : kTypeSupplementary);
    std::copy(kStandardIdentifier.begin(), kStandardIdentifier.end(), out + kOffsetStandard);
    put_u8(out + kOffsetVersion, version);
    put_text(out + kOffsetSystemId, kSystemIdLength, shown(fields.system_id, kind), kind);
    if (kind != DescriptorKind::joliet) {
        // The primary volume id is written byte for byte, not through shown; primary_volume_id is
        // what turns a name into that form.
        put_text(out + kOffsetVolumeId, kVolumeIdLength, fields.volume_id, kind);
    } else {
        const std::u32string name = decode_utf8(fields.volume_id);
        // The name is cut by characters first, and put_text then limits it again to what the field
        // holds in UCS-2.
        put_text(out + kOffsetVolumeId, kVolumeIdLength,
                 encode_utf8(std::u32string_view(name).substr(0, std::min(name.size(), kJolietVolumeIdCharacters))),
                 kind);
        // The escape sequence marks this supplementary descriptor as Joliet; the enhanced one
        // leaves the field zero.
        std::copy(kJolietEscape.begin(), kJolietEscape.end(), out + kOffsetEscapes);
    }
    put_both32(out + kOffsetSpaceSize, fields.volume_space_size);
    // The set holds one volume, and this is its first.
    put_both16(out + kOffsetSetSize, 1);
    put_both16(out + kOffsetSequence, 1);
    put_both16(out + kOffsetBlockSize, static_cast<std::uint16_t>(kSectorSize));
    put_both32(out + kOffsetPathTableSize, fields.path_table_size);
    put_le32(out + kOffsetLPathTable, fields.l_path_table);
    // The optional path tables are not used, so their locations are zero.
    put_le32(out + kOffsetOptionalLPathTable, 0);
    put_be32(out + kOffsetMPathTable, fields.m_path_table);
    put_be32(out + kOffsetOptionalMPathTable, 0);
    std::copy(fields.root_record.begin(), fields.root_record.end(), out + kOffsetRootRecord);
    put_text(out + kOffsetVolumeSetId, kLongIdLength, shown(fields.volume_set_id, kind), kind);
    put_text(out + kOffsetPublisherId, kLongIdLength, shown(fields.publisher_id, kind), kind);
    put_text(out + kOffsetPreparerId, kLongIdLength, shown(fields.preparer_id, kind), kind);
    put_text(out + kOffsetApplicationId, kLongIdLength,
             fields.application_id ? shown(*fields.application_id, kind) : std::string(kApplicationId), kind);
    put_text(out + kOffsetCopyrightFile, kFileIdLength, "", kind);
    put_text(out + kOffsetAbstractFile, kFileIdLength, "", kind);
    put_text(out + kOffsetBibliographicFile, kFileIdLength, "", kind);
    put_volume_date(out + kOffsetCreationDate, fields.created);
    // The modification date is the creation date.
    put_volume_date(out + kOffsetModificationDate, fields.created);
    put_unspecified_volume_date(out + kOffsetExpirationDate);
    put_unspecified_volume_date(out + kOffsetEffectiveDate);
    put_u8(out + kOffsetFileStructureVersion, version);
    return sector;
}

Sector terminator_descriptor() {
    Sector sector{};
    // Only type, identifier and version are set; the rest of the sector stays zero.
    put_u8(sector.data() + kOffsetType, kTypeTerminator);
    std::copy(kStandardIdentifier.begin(), kStandardIdentifier.end(), sector.data() + kOffsetStandard);
    put_u8(sector.data() + kOffsetVersion, 1);
    return sector;
}

std::string primary_volume_id(std::string_view utf8_name) {
    const std::u32string text = decode_utf8(utf8_name);
    // This counts characters, not bytes: "é" is two bytes but one character, and ascii_text turns
    // it into one '_'.
    if (text.size() > kVolumeIdLength)
        throw Error("volume name \"" + std::string(utf8_name) + "\" is longer than 32 characters");
    return ascii_text(utf8_name);
}

void check_descriptor_text(std::string_view option, std::string_view utf8, std::size_t limit) {
    // This counts characters as primary_volume_id does; with a limit of 128, a text of 129
    // characters throws.
    if (decode_utf8(utf8).size() > limit)
        throw Error(std::string(option) + " \"" + std::string(utf8) + "\" is longer than " + std::to_string(limit) +
                    " characters");
}

} // namespace disc::iso
