/*
 * Serializes directory entries into ECMA-119 path-table records, in the L (little-endian) or M
 * (big-endian) form. path_table_size sums the record lengths, and path_table_bytes allocates that
 * many bytes and writes the records in the order the caller gives them.
 */
#include "path_table.h"

#include <algorithm>

#include "common/byte_order.h"

namespace disc::iso {

namespace {

constexpr std::size_t kOffsetIdentifierLength = 0;
constexpr std::size_t kOffsetExtendedLength = 1;
constexpr std::size_t kOffsetExtent = 2;
constexpr std::size_t kOffsetParent = 6;
constexpr std::size_t kOffsetIdentifier = 8;

std::size_t record_length(const PathTableEntry& entry) {
    // Each record has an 8-byte fixed part plus the identifier, and one pad byte when the
    // identifier length is odd, so the next record starts at an even offset: "DOCS" gives 12
    // bytes, "A" or the root's "\0" gives 10.
    return kOffsetIdentifier + entry.identifier.size() + entry.identifier.size() % 2;
}

} // namespace

std::uint32_t path_table_size(const std::vector<PathTableEntry>& entries) {
    std::size_t size = 0;
    for (const PathTableEntry& entry : entries)
        size += record_length(entry);
    return static_cast<std::uint32_t>(size);
}

std::vector<std::uint8_t> path_table_bytes(const std::vector<PathTableEntry>& entries, ByteOrder order) {
    // The buffer is zero-filled, so pad bytes never need writing.
    std::vector<std::uint8_t> bytes(path_table_size(entries), 0);
    std::uint8_t* out = bytes.data();
    for (const PathTableEntry& entry : entries) {
        put_u8(out + kOffsetIdentifierLength, static_cast<std::uint8_t>(entry.identifier.size()));
        put_u8(out + kOffsetExtendedLength, 0);
        if (order == ByteOrder::little) {
            put_le32(out + kOffsetExtent, entry.extent);
            put_le16(out + kOffsetParent, entry.parent);
        } else {
            put_be32(out + kOffsetExtent, entry.extent);
            put_be16(out + kOffsetParent, entry.parent);
        }
        std::copy(entry.identifier.begin(), entry.identifier.end(), out + kOffsetIdentifier);
        // The cursor advances by the same length that path_table_size counted, so the loop ends
        // exactly at the end of the buffer.
        out += record_length(entry);
    }
    return bytes;
}

} // namespace disc::iso
