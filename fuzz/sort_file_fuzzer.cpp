// Arbitrary bytes as the -sort file of mkisofs: the rules read from it, and the weights
// they give to a few usual paths and to each rule's own pattern taken as a path.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/error.h"
#include "sort_weights.h"

namespace {

constexpr const char* kPaths[] = {"1ST_READ.BIN", "data/level 1/map one.dat", "sound/title theme.raw",
                                  "/home/me/game/data/[x].bin", "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p.bin"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const disc::iso::SortWeights weights(text, "fuzz.sort");
        for (const char* path : kPaths)
            (void)weights.weight_of(path);
        for (const disc::iso::SortRule& rule : weights.rules())
            (void)weights.weight_of(rule.pattern);
    } catch (const disc::Error&) {
        // A refused sort file is a correct answer.
    }
    return 0;
}
