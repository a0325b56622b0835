// EDC/ECC encoding rate of mode 2 form 1 sectors, in memory: one thread and all threads on
// the fastest path the processor runs, then one thread on each path.
// Built with the tests (target cdi_encode_rate); bench/cdi/run prints its figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cd/mode2_sector.h"

namespace {

constexpr std::size_t kSectors = 16384; // 32 MiB of user data per pass

const char* path_name(cd::EncoderPath path) {
    switch (path) {
    case cd::EncoderPath::portable:
        return "portable";
    case cd::EncoderPath::sse2:
        return "sse2";
    case cd::EncoderPath::avx2:
        return "avx2";
    case cd::EncoderPath::avx2_vpclmulqdq:
        return "avx2+vpclmulqdq";
    case cd::EncoderPath::avx512:
        return "avx512";
    }
    return "?";
}

double encode_seconds(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output,
                      unsigned threads, cd::EncoderPath path) {
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> workers;
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                const cd::Mode2Form1Encoder encoder(path);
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
    const double megabytes = static_cast<double>(input.size()) / 1e6;
    const auto rate = [&](unsigned threads, cd::EncoderPath path) {
        std::vector<double> times;
        for (int pass = 0; pass < 7; ++pass)
            times.push_back(encode_seconds(input, output, threads, path));
        std::sort(times.begin(), times.end());
        return megabytes / times[3];
    };
    const std::vector<cd::EncoderPath> paths = cd::runnable_encoder_paths();
    const unsigned all = std::max(1u, std::thread::hardware_concurrency());
    for (const unsigned threads : {1u, all})
        std::printf("EDC/ECC encoding, %u thread%s: %.0f MB/s of user data (median of 7 passes of %.0f MB, %s)\n",
                    threads, threads == 1 ? "" : "s", rate(threads, paths.back()), megabytes,
                    path_name(paths.back()));
    std::string each;
    for (const cd::EncoderPath path : paths)
        each += std::string(each.empty() ? "" : ", ") + path_name(path) + " " +
                std::to_string(static_cast<long>(rate(1, path) + 0.5));
    std::printf("EDC/ECC encoding, 1 thread, each path: %s MB/s\n", each.c_str());
    return 0;
}
