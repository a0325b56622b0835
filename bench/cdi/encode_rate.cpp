// EDC/ECC encoding rate of mode 2 form 1 sectors, in memory: one thread and all threads.
// Built with the tests (target cdi_encode_rate); bench/cdi/run prints its figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "cd/mode2_sector.h"

namespace {

constexpr std::size_t kSectors = 16384; // 32 MiB of user data per pass

double encode_seconds(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output,
                      unsigned threads) {
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> workers;
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                cd::Mode2Form1Encoder encoder;
                for (std::size_t i = t; i < kSectors; i += threads)
                    encoder.encode(std::span<const std::uint8_t, cd::kIsoSectorSize>(
                                       input.data() + i * cd::kIsoSectorSize, cd::kIsoSectorSize),
                                   std::span<std::uint8_t, cd::kMode2SectorSize>(
                                       output.data() + i * cd::kMode2SectorSize, cd::kMode2SectorSize));
            });
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    std::vector<std::uint8_t> input(kSectors * cd::kIsoSectorSize);
    std::uint32_t x = 1;
    for (auto& b : input) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    std::vector<std::uint8_t> output(kSectors * cd::kMode2SectorSize);
    const unsigned all = std::max(1u, std::thread::hardware_concurrency());
    for (const unsigned threads : {1u, all}) {
        std::vector<double> times;
        for (int pass = 0; pass < 7; ++pass)
            times.push_back(encode_seconds(input, output, threads));
        std::sort(times.begin(), times.end());
        const double megabytes = static_cast<double>(input.size()) / 1e6;
        std::printf("EDC/ECC encoding, %u thread%s: %.0f MB/s of user data (median of 7 passes of %.0f MB)\n",
                    threads, threads == 1 ? "" : "s", megabytes / times[3], megabytes);
    }
    return 0;
}
