// Arbitrary bytes as an ISO image that already carries its IP.BIN, run through what bexil
// does with real files: its first 32,768 bytes (or all of a shorter input) become the
// IP.BIN file, the whole input the ISO file, and the IP.BIN is checked and written back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <unistd.h>

#include "cd/ip_bin.h"
#include "cd/ip_injector.h"
#include "common/error.h"

namespace {

// Two files in a folder of their own below TMPDIR, rewritten for every input.
class ScratchFiles {
  public:
    ScratchFiles() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bexil-fuzz.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        folder_ = pattern;
    }
    ScratchFiles(const ScratchFiles&) = delete;
    ScratchFiles& operator=(const ScratchFiles&) = delete;
    ~ScratchFiles() {
        std::remove(ip_bin_path().c_str());
        std::remove(iso_path().c_str());
        ::rmdir(folder_.c_str());
    }

    [[nodiscard]] std::string ip_bin_path() const { return folder_ + "/ip.bin"; }
    [[nodiscard]] std::string iso_path() const { return folder_ + "/data.iso"; }

  private:
    std::string folder_;
};

void write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        std::perror(path.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFiles scratch;
    const std::span<const std::uint8_t> input(data, size);
    write_file(scratch.ip_bin_path(), input.first(std::min(size, cd::kIpBinSize)));
    write_file(scratch.iso_path(), input);
    try {
        (void)cd::inject_ip_bin(scratch.ip_bin_path(), scratch.iso_path());
    } catch (const disc::Error&) {
        // A refused pair of files is a correct answer.
    }
    return 0;
}
