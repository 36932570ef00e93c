#include "core/words_cache.hpp"

#include <functional>
#include <iterator>
#include <list>
#include <locale>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "core/replacement_words.hpp"

namespace modify_subs {

namespace {

struct CachedWords {
    std::size_t hash;
    std::string bytes;  // the words file's, as read
    TextEncoding subtitle_encoding;
    std::locale locale;
    std::shared_ptr<const CompiledWords> words;

    bool matches(std::size_t other_hash, std::string_view other_bytes,
                 const TextEncoding& other_encoding, const std::locale& other_locale) const {
        return hash == other_hash && bytes == other_bytes &&
               subtitle_encoding.form == other_encoding.form &&
               subtitle_encoding.code_page == other_encoding.code_page && locale == other_locale;
    }

    std::size_t memory_size() const {
        return sizeof(CachedWords) + bytes.capacity() + subtitle_encoding.code_page.capacity() +
               words->memory_size();
    }
};

class WordsCache {
public:
    std::shared_ptr<const CompiledWords> find(std::size_t hash, std::string_view bytes,
                                              const TextEncoding& encoding,
                                              const std::locale& locale) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (!it->matches(hash, bytes, encoding, locale)) continue;
            entries_.splice(entries_.begin(), entries_, it);
            ++hits_;
            return it->words;
        }
        ++misses_;
        return nullptr;
    }

    // Keeps `entry` as the most recently used, then drops the least recently used until the
    // bounds hold again. Returns the words kept: those of another call that kept the same words
    // file meanwhile, which may have compiled some of its keys already, or the entry's.
    std::shared_ptr<const CompiledWords> keep(CachedWords entry) {
        std::list<CachedWords> dropped;  // freed after the lock is released
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->matches(entry.hash, entry.bytes, entry.subtitle_encoding, entry.locale)) {
                entries_.splice(entries_.begin(), entries_, it);
                return it->words;
            }
        }
        std::shared_ptr<const CompiledWords> words = entry.words;
        if (entry.memory_size() > max_bytes_) return words;
        entries_.push_front(std::move(entry));
        // Each kept dictionary has grown since it was added, as its calls compiled its keys
        // (and may still grow while this runs: each is reckoned once).
        std::vector<std::size_t> sizes;
        std::size_t total = 0;
        for (const CachedWords& kept : entries_) total += sizes.emplace_back(kept.memory_size());
        while (entries_.size() > max_entries_ || total > max_bytes_) {
            total -= sizes.back();
            sizes.pop_back();
            dropped.splice(dropped.begin(), entries_, std::prev(entries_.end()));
        }
        return words;
    }

    WordsCacheStatistics statistics() {
        std::lock_guard<std::mutex> lock(mutex_);
        WordsCacheStatistics statistics;
        statistics.entries = entries_.size();
        for (const CachedWords& kept : entries_) statistics.bytes += kept.memory_size();
        statistics.hits = hits_;
        statistics.misses = misses_;
        return statistics;
    }

    void set_bounds(std::size_t entries, std::size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        max_entries_ = entries;
        max_bytes_ = bytes;
    }

    void clear() {
        std::list<CachedWords> dropped;  // freed after the lock is released
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(entries_);
    }

private:
    std::mutex mutex_;
    std::list<CachedWords> entries_;  // the most recently used first
    std::uint64_t hits_ = 0;
    std::uint64_t misses_ = 0;
    std::size_t max_entries_ = WORDS_CACHE_ENTRIES;
    std::size_t max_bytes_ = WORDS_CACHE_BYTES;
};

WordsCache& words_cache() {
    // Never destroyed: a daemon thread may still be inside a call while the process exits.
    static WordsCache& cache = *new WordsCache;
    return cache;
}

}  // namespace

std::shared_ptr<const CompiledWords> cached_words(const std::string& path,
                                                  const TextEncoding& subtitle_encoding) {
    std::string bytes = read_words_file(path);
    const std::size_t hash = std::hash<std::string_view>()(bytes);
    const std::locale locale;
    WordsCache& cache = words_cache();
    if (auto words = cache.find(hash, bytes, subtitle_encoding, locale)) return words;

    auto words = std::make_shared<const CompiledWords>(
        parse_replacement_words(decode_words_bytes(bytes, subtitle_encoding)));
    return cache.keep(CachedWords{hash, std::move(bytes), subtitle_encoding, locale, std::move(words)});
}

WordsCacheStatistics words_cache_statistics() { return words_cache().statistics(); }

void clear_words_cache() { words_cache().clear(); }

void set_words_cache_bounds(std::size_t entries, std::size_t bytes) {
    words_cache().set_bounds(entries, bytes);
}

}  // namespace modify_subs
