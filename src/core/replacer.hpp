// Applying a ReplacementMap to subtitle texts: the compiled dictionary, the per-call Replacer
// that runs texts through it, and the replacement step a pipeline takes from either.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/replacement_words.hpp"
#include "io/text_encoding.hpp"

namespace modify_subs {

struct CompiledKeys;  // replacer.cpp

// A words file compiled once, for many calls: every key is checked and compiled when the
// Dictionary is made, and nothing in it changes afterwards but each pattern's JIT code, which
// is made once and safely (see Regex). Any number of Replacers, on any threads, may use one
// Dictionary at once. Neither copied nor moved: its compiled keys point into its map.
class Dictionary {
public:
    // Throws the RegexError of the first invalid key, in key order.
    explicit Dictionary(ReplacementMap words, bool preserve_case = false);
    ~Dictionary();
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    const ReplacementMap& words() const { return words_; }
    std::size_t size() const { return words_.size(); }
    // Whether each match's replacement takes the match's capitals (see preserve_case).
    bool preserve_case() const { return preserve_case_; }
    // The key at `index` in key order, the index KeyMatches gives.
    const std::string& key(std::size_t index) const;

private:
    friend class Replacer;
    ReplacementMap words_;
    bool preserve_case_;
    std::unique_ptr<const CompiledKeys> keys_;
};

// A words file's keys compiled as the texts of the calls that use it need them: the form in which
// modify_subs_py and overwrite_subs keep a words file from one call to the next (see
// core/words_cache.hpp). Its keys are checked at the first text any call gives it, and each key is
// compiled at most once, by whichever call first needs it; a key that fails to compile keeps its
// error, which every call raises again where it reaches the key. Any number of Replacers, on any
// threads, may share one; what they write is theirs (see CallState in replacer.cpp).
class CompiledWords {
public:
    explicit CompiledWords(ReplacementMap words);
    ~CompiledWords();
    CompiledWords(const CompiledWords&) = delete;
    CompiledWords& operator=(const CompiledWords&) = delete;

    const ReplacementMap& words() const { return words_; }
    // About the bytes it holds now: it grows as its keys are compiled.
    std::size_t memory_size() const;

private:
    friend class Replacer;
    const CompiledKeys& keys() const;  // made at the first text

    ReplacementMap words_;
    std::size_t words_size_ = 0;  // the map's own bytes
    mutable std::mutex preparing_;
    mutable std::unique_ptr<const CompiledKeys> keys_;  // set once, under preparing_
    mutable std::atomic<const CompiledKeys*> prepared_{nullptr};
};

// How many matches the key at `key` (its index in key order) replaced in one text.
struct KeyMatches {
    std::uint32_t key;
    std::size_t count;
};

// Runs texts through a dictionary for one pipeline call, owning everything the call writes
// while doing so (see CallState in replacer.cpp), so it belongs to one thread.
//
// Made from a ReplacementMap (or CompiledWords, which the file functions keep), it compiles
// nothing before the first text, so a file without texts never compiles anything. At the first
// text every key is checked; each key is compiled at most once (when a text first needs it) and
// reused for every later text. An invalid key fails at the first text and at every text after
// the smaller keys were applied to it, as if each text compiled every key afresh. A borrowed map
// must outlive the Replacer. Made from a Dictionary, it uses the Dictionary's compiled keys,
// which must outlive it.
class Replacer {
public:
    // `use_prefilter` is for tests: the literal prefilter never changes a result, only how many
    // patterns a text is searched with.
    explicit Replacer(const ReplacementMap& map, bool use_prefilter = true);
    // The same, owning the map.
    explicit Replacer(ReplacementMap&& map);
    // The same, sharing keys compiled so far with the other Replacers of `words`.
    explicit Replacer(std::shared_ptr<const CompiledWords> words);
    explicit Replacer(const Dictionary& dictionary);
    ~Replacer();
    Replacer(const Replacer&) = delete;
    Replacer& operator=(const Replacer&) = delete;

    // Every key of the map in ascending key order, each replacing all of its matches in the
    // text the smaller keys produced. Throws on an invalid key or a runaway match.
    std::string apply(std::string_view text);

    // The same result without a copy when nothing changes (an empty dictionary, or a text no
    // key matches, which is most texts): `text` itself, or a view of `storage` holding the
    // replaced text. Valid while both are.
    std::string_view apply(std::string_view text, std::string& storage);

    // Starts a new call with the keys compiled so far and the buffers grown so far: every key's
    // step budget starts afresh, as if the texts given before were given to another call.
    void begin_call();

    // From now on each apply() clears `matches` and lists in it, in key order, every key that
    // replaced something in that text with its number of matches; null stops it.
    void record_matches(std::vector<KeyMatches>* matches);

private:
    struct CallState;
    std::string_view apply_filtered(std::string_view text, std::string& storage);
    std::string_view apply_in_order(std::string_view text, std::string& storage);
    void count(std::uint32_t key, std::size_t matches);

    const ReplacementMap* map_;
    bool use_prefilter_ = true;
    bool keep_capitals_ = false;
    std::shared_ptr<const CompiledWords> words_;  // when made from CompiledWords or an owned map
    std::unique_ptr<CompiledKeys> own_keys_;      // when made from a borrowed map
    const CompiledKeys* keys_ = nullptr;          // the keys in use, from the first text on
    std::unique_ptr<CallState> call_;             // made at the first text
    std::vector<KeyMatches>* matches_ = nullptr;  // see record_matches
};

// One-off form of Replacer::apply for a single text.
std::string apply_replacements(std::string_view text, const ReplacementMap& map);

// The replacement step of one pipeline call, which both ways of calling a pipeline provide:
// the words file that modify_subs_py and overwrite_subs name, read once the subtitle file has
// been read (a legacy words file is decoded with the subtitle file's code page) and compiled as
// the texts need it, or found compiled in the words cache when the same bytes came before (see
// core/words_cache.hpp); or a Dictionary compiled beforehand.
class ReplacementStep {
public:
    explicit ReplacementStep(const std::string& replacement_file)
        : replacement_file_(&replacement_file) {}
    explicit ReplacementStep(const Dictionary& dictionary) : dictionary_(&dictionary) {}

    // The Replacer for the texts of a subtitle file read in `subtitle_encoding`. Throws what
    // load_replacement_words throws.
    std::unique_ptr<Replacer> start(const TextEncoding& subtitle_encoding) const;

private:
    const std::string* replacement_file_ = nullptr;
    const Dictionary* dictionary_ = nullptr;
};

}  // namespace modify_subs
