// The names taken in one folder, and the first free numbered alternative of a mapped name.
//
// The rule: an entry takes its mapped name, or else the numbered alternative with the smallest
// number that no earlier entry holds. Walking the numbers from 1 for every entry costs O(n^2)
// when many different mapped names share their numbered forms ("FILE0001.BIN" is both a plain
// name and the first alternative of "FILE0000.BIN"). So the numbers found taken are remembered
// per family of alternatives, where a family is what every mapped name with the same cut gives
// for numbers of one width: "FILE000" + n + ".BIN" for n in 1..9 is one family, shared by all
// the names that map to "FILE0000.BIN" ... "FILE0009.BIN". A name once taken stays taken, so a
// family skips each taken number once over the whole folder, not once per mapped name.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace disc::iso {

// Name is std::string or std::u16string. The numbering function must give, for the numbers of
// one decimal width, the same text around the digits (as names.h's numbered forms do).
template <typename Name> class UniqueNames {
  public:
    // Takes `name` when it is free; false when an earlier entry holds it.
    bool take(const Name& name) { return taken_.insert(name).second; }

    // Takes and returns the first free numbered alternative of `mapped`; number(n) gives the
    // n-th alternative (n >= 1).
    template <typename NumberName> Name take_numbered(const Name& mapped, NumberName number) {
        // Every alternative of `mapped` below its next number is taken: start there.
        std::uint64_t& next = next_number_.try_emplace(mapped, 1).first->second;
        std::uint64_t low = 1;
        std::uint64_t high = 9;
        while (high < next) {
            low = high + 1;
            high = low * 10 - 1;
        }
        for (;;) {
            Family& family = families_[family_key(number, low, high)];
            for (std::uint64_t n = family.first_unmarked(std::max(low, next)); n <= high;
                 n = family.first_unmarked(n)) {
                Name candidate = number(static_cast<std::size_t>(n));
                family.mark(n);
                if (taken_.insert(candidate).second) {
                    next = n + 1;
                    return candidate;
                }
            }
            low = high + 1;
            high = low * 10 - 1;
        }
    }

  private:
    // The numbers of one family known to be taken, as "skip to" links between them.
    class Family {
      public:
        // The smallest number from `n` on that is not marked.
        std::uint64_t first_unmarked(std::uint64_t n) {
            std::uint64_t last = n;
            for (auto at = skip_.find(last); at != skip_.end(); at = skip_.find(last))
                last = at->second;
            // Point every link passed straight at the end, so that the next walk is short.
            while (n != last)
                n = std::exchange(skip_[n], last);
            return last;
        }
        void mark(std::uint64_t n) { skip_[n] = n + 1; }

      private:
        std::unordered_map<std::uint64_t, std::uint64_t> skip_;
    };

    // The first and the last alternative of a width together name the family: two families
    // that agree on both put the digits at the same place with the same text around them.
    template <typename NumberName>
    static Name family_key(NumberName& number, std::uint64_t low, std::uint64_t high) {
        Name key = number(static_cast<std::size_t>(low));
        key.append(number(static_cast<std::size_t>(high)));
        return key;
    }

    std::unordered_set<Name> taken_;
    std::unordered_map<Name, std::uint64_t> next_number_;
    std::unordered_map<Name, Family> families_;
};

} // namespace disc::iso
