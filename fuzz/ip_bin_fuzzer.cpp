// Arbitrary bytes as an IP.BIN header: the hardware id, the device-info CRC and the text fields.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cd/ip_bin.h"

namespace {

constexpr cd::IpBinField kTextFields[] = {
    cd::kHardwareIdField,     cd::kMakerIdField,         cd::kDeviceInfoField, cd::kAreaSymbolsField,
    cd::kPeripheralsField,    cd::kProductNumberField,   cd::kProductVersionField, cd::kReleaseDateField,
    cd::kBootFileField,       cd::kCompanyField,         cd::kSoftwareNameField};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    (void)cd::starts_with_hardware_id(input);

    // bexil reads the header fields only from a file of exactly kIpBinSize bytes; the input
    // is cut or padded with zeros to that size so that every input reaches them.
    std::vector<std::uint8_t> ip_bin(cd::kIpBinSize, 0);
    std::copy_n(input.begin(), std::min(size, ip_bin.size()), ip_bin.begin());
    (void)cd::device_info_crc(ip_bin);
    (void)cd::stated_device_info_crc(ip_bin);
    for (const cd::IpBinField field : kTextFields)
        if (cd::header_text(ip_bin, field).size() > field.length)
            __builtin_trap();
    return 0;
}
