/*
 * Encodes ECMA-119 directory records at fixed byte offsets, with numbers written in both byte
 * orders. Lengths are computed by the same rules for sizing and for writing, so the length
 * put_directory_record returns matches directory_record_length. An identifier of even length gets
 * a padding byte, so system use begins at an even offset and the record's total length is even.
 */
#include "directory_record.h"

#include <algorithm>

#include "common/byte_order.h"
#include "common/error.h"
#include "dates.h"
#include "iso_constants.h"

namespace disc::iso {

namespace {

constexpr std::size_t kOffsetLength = 0;
constexpr std::size_t kOffsetExtendedLength = 1;
constexpr std::size_t kOffsetExtent = 2;
// Both-endian 32-bit fields take eight bytes, so the data length follows the extent at 2 + 8, and
// the seven-byte date at 18 ends where the flags begin at 25.
constexpr std::size_t kOffsetDataLength = 10;
constexpr std::size_t kOffsetDate = 18;
constexpr std::size_t kOffsetFlags = 25;
constexpr std::size_t kOffsetUnitSize = 26;
constexpr std::size_t kOffsetGapSize = 27;
constexpr std::size_t kOffsetSequence = 28;
constexpr std::size_t kOffsetIdentifierLength = 32;
constexpr std::size_t kOffsetIdentifier = 33;
// The identifier starts right after the fixed part, so the base length is also its offset.
static_assert(kOffsetIdentifier == kDirectoryRecordBaseLength);

std::size_t identifier_field_length(std::size_t identifier_length) {
    // A padding byte follows an identifier of even length, so that system use starts even.
    return identifier_length + (identifier_length % 2 == 0 ? 1 : 0);
}

} // namespace

std::size_t directory_record_length(std::size_t identifier_length, std::size_t system_use_length) {
    const std::size_t length = kDirectoryRecordBaseLength + identifier_field_length(identifier_length) + system_use_length;
    // Rounds up to even; only an odd system use length changes the sum here.
    return length + length % 2;
}

std::size_t system_use_room(std::size_t identifier_length) {
    const std::size_t used = kDirectoryRecordBaseLength + identifier_field_length(identifier_length);
    // An identifier of 12 bytes uses 33 + 13 = 46 bytes, leaving 208 of 254 for system use; an
    // identifier that uses up the limit leaves 0.
    return used >= kMaxRecordLength ? 0 : kMaxRecordLength - used;
}

std::size_t put_directory_record(std::uint8_t* out, const DirectoryRecordFields& fields) {
    const std::size_t length = directory_record_length(fields.identifier.size(), fields.system_use.size());
    if (length > kMaxRecordLength)
        throw Error("internal error: directory record longer than 254 bytes");
    // Zero-filling first leaves the padding byte and every unset field at 0.
    std::fill(out, out + length, std::uint8_t{0});
    put_u8(out + kOffsetLength, static_cast<std::uint8_t>(length));
    put_u8(out + kOffsetExtendedLength, 0);
    put_both32(out + kOffsetExtent, fields.extent);
    put_both32(out + kOffsetDataLength, fields.data_length);
    put_record_date(out + kOffsetDate, fields.recorded);
    put_u8(out + kOffsetFlags, fields.directory ? kRecordFlagDirectory : 0);
    put_u8(out + kOffsetUnitSize, 0);
    put_u8(out + kOffsetGapSize, 0);
    // Volume sequence number 1; unit and gap size 0 mean the file is not interleaved.
    put_both16(out + kOffsetSequence, 1);
    put_u8(out + kOffsetIdentifierLength, static_cast<std::uint8_t>(fields.identifier.size()));
    std::copy(fields.identifier.begin(), fields.identifier.end(), out + kOffsetIdentifier);
    std::copy(fields.system_use.begin(), fields.system_use.end(),
              out + kOffsetIdentifier + identifier_field_length(fields.identifier.size()));
    return length;
}

} // namespace disc::iso
