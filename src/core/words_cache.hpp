// The words files that modify_subs_py and overwrite_subs were given last, kept compiled, so that
// a program calling them once per subtitle file with one words file compiles it once, as `re`
// keeps the patterns its module functions were given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/replacer.hpp"
#include "io/text_encoding.hpp"

namespace modify_subs {

// The most words files kept, and about the most bytes they may hold together (their bytes and
// what has been compiled of them, reckoned whenever a words file is added). A words file larger
// than this alone is compiled for its call and not kept.
constexpr std::size_t WORDS_CACHE_ENTRIES = 8;
constexpr std::size_t WORDS_CACHE_BYTES = 64 * 1024 * 1024;

// The words file at `path`, read now, as ReplacementStep would compile it for a subtitle file
// read in `subtitle_encoding`: kept from an earlier call when its bytes, that encoding (a legacy
// words file is decoded with the subtitle file's code page) and the C++ global locale (whose
// character tables the keys compile with) are the same as then, else read and kept. Throws what
// load_replacement_words throws; nothing is kept of a file that fails.
std::shared_ptr<const CompiledWords> cached_words(const std::string& path,
                                                  const TextEncoding& subtitle_encoding);

// For tests and the benchmark: what the cache holds and has done since the process started,
// and emptying it (calls under way keep the words they hold).
struct WordsCacheStatistics {
    std::size_t entries = 0;
    std::size_t bytes = 0;  // as reckoned now
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
};
WordsCacheStatistics words_cache_statistics();
void clear_words_cache();
// For tests: other bounds than WORDS_CACHE_ENTRIES and WORDS_CACHE_BYTES, from the next words
// file kept on.
void set_words_cache_bounds(std::size_t entries, std::size_t bytes);

}  // namespace modify_subs
