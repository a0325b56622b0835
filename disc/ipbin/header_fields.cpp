/*
 * Reads and writes one IP.BIN header field at the offset and width that its HeaderField entry
 * gives; reading itself is left to cd::header_text.
 */
#include "ipbin/header_fields.h"

#include <algorithm>
#include <stdexcept>

namespace ipbin {

std::string read_field(std::span<const std::uint8_t> ip_bin, const HeaderField& field) {
    return cd::header_text(ip_bin, field.location);
}

void write_field(std::span<std::uint8_t> ip_bin, const HeaderField& field, std::string_view text) {
    if (text.size() > field.location.length)
        throw std::invalid_argument(std::string("text longer than the ") + field.name + " field");
    auto bytes = ip_bin.subspan(field.location.offset, field.location.length);
    // The whole field is filled with spaces first, so shorter text stays padded: "AB" in a 4-byte
    // field gives "AB  ".
    std::fill(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(' '));
    std::copy(text.begin(), text.end(), bytes.begin());
}

} // namespace ipbin
