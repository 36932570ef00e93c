// The matching work one key may do in one call, counted over all of its searches.
//
// PCRE2's own match limit counts afresh at every start position, so a key that backtracks just
// under it at every byte costs that limit times the length of the text: minutes, with keys of a
// dozen bytes. So every search also counts against a budget that belongs to the key and the call:
// the patterns carry counting points (callouts, see ecmascript.hpp) wherever matching can go
// back to try another way, a callout function adds one step at each, and a search that would
// spend more than the key's budget ends with an error naming the key. A search also costs a fixed
// number of steps, so that keys matching the empty text at every byte pay for their searches.
//
// The budget grows with the text a call is given (the texts as they arrive, before any key
// changed them): honest keys spend a few steps per byte, so they never meet it, while the work
// of any key stays within about a second on this kind of machine, whether a call has one long
// text or thousands of short ones. It counts steps, never time, so the same call stops at the
// same key whatever the machine's speed or load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace modify_subs {

struct StepBudget {
    // What every key may spend in a call before it has seen any text, and what each byte of text
    // given to the call adds.
    // A step of the heaviest backtracking keys takes 10 to 20 ns here (several times that on a
    // busy machine), so a 64 kB text allows some 33 million steps, half a second. The keys of
    // real dictionaries spend at most 5 steps per byte (the benchmark's dictionaries over its
    // largest files; 20 for a key that matches at every byte). Of 4,000 patterns generated at
    // random (nested lazy repeats and the like), all but five stay under 20 million steps on a
    // 4 kB text; those need 35 million to 1.9 billion, seconds to a minute each.
    static constexpr std::uint64_t BASE = 30'000'000;
    static constexpr std::uint64_t PER_BYTE = 50;
    // What one search costs before any counting point: entering PCRE2, the replace loop's
    // bookkeeping and the output it appends take about as long as this many steps.
    static constexpr std::uint64_t PER_SEARCH = 20;

    std::uint64_t limit = BASE;
    std::uint64_t spent = 0;

    // The limit of a call that has been given `bytes` of text so far.
    static std::uint64_t limit_for(std::uint64_t bytes) {
        constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
        if (bytes > (MAX - BASE) / PER_BYTE) return MAX;
        return BASE + PER_BYTE * bytes;
    }

    bool spend(std::uint64_t steps) {
        spent += steps;
        return spent <= limit;
    }
};

}  // namespace modify_subs
