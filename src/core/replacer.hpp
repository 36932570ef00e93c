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

#include "core/dictionary_options.hpp"
#include "core/replacement_words.hpp"
#include "core/visible_text.hpp"
#include "io/text_encoding.hpp"

namespace modify_subs {

struct CompiledKeys;  // replacer.cpp
class Regex;
class MatchEnvironment;

// A words file compiled once, for many calls: every key is checked and compiled when the
// Dictionary is made, and nothing in it changes afterwards but each pattern's JIT code, which
// is made once and safely (see Regex). Any number of Replacers, on any threads, may use one
// Dictionary at once. Neither copied nor moved: its compiled keys point into its map.
class Dictionary {
public:
    // Throws the RegexError of the first invalid key, in the order the keys run, and that of an
    // invalid options.skip_styles. `file_order` is the words file's member names in the order it
    // writes them (member_names_in_order), which KeyOrder::File follows; a key it lacks runs
    // after those it has, in byte order.
    Dictionary(ReplacementMap words, DictionaryOptions options,
               const std::vector<std::string>& file_order = {});
    // The module functions' way, with or without preserve_case.
    explicit Dictionary(ReplacementMap words, bool preserve_case = false);
    ~Dictionary();
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    const ReplacementMap& words() const { return words_; }
    std::size_t size() const { return words_.size(); }
    const DictionaryOptions& options() const { return options_; }
    // Whether each match's replacement takes the match's capitals (see preserve_case).
    bool preserve_case() const { return options_.preserve_case; }
    // The key at `index` in the order the keys run, the index KeyMatches gives.
    const std::string& key(std::size_t index) const;
    // Whether options.skip_styles finds something in `style` (an ASS style name).
    bool skips_style(std::string_view style, MatchEnvironment& environment) const;

private:
    friend class Replacer;
    ReplacementMap words_;
    DictionaryOptions options_;
    std::unique_ptr<const CompiledKeys> keys_;
    std::unique_ptr<const Regex> skip_styles_;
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

    // The same over the visible characters of `text`, which each key's matches update in place
    // (see VisibleText::replace), so that its markup can be written back where it was.
    void apply(VisibleText& text);

    // Whether the dictionary has any key: without one, no text ever changes.
    bool has_keys() const { return !map_->empty(); }

    // Starts a new call with the keys compiled so far and the buffers grown so far: every key's
    // step budget starts afresh, as if the texts given before were given to another call.
    void begin_call();

    // From now on each apply() clears `matches` and lists in it, in key order, every key that
    // replaced something in that text with its number of matches; null stops it.
    void record_matches(std::vector<KeyMatches>* matches);

    // The options of the Dictionary it runs; the module functions' (the defaults) otherwise.
    const DictionaryOptions& options() const;
    // Whether the Dictionary's skip_styles leaves the ASS events of `style` alone.
    bool skips_style(std::string_view style);

    // One stored text through the keys as options() say. In the raw mode, apply(stored,
    // storage). In the plain-text mode `read(stored, text)` is the format's markup reader: it
    // fills `text` (empty when called) and returns how the text reads; the keys then run over
    // the visible characters, and a changed text is written back in `spelling` into `storage`.
    // Returns `stored` itself when nothing changed.
    template <typename Read>
    std::string_view apply(std::string_view stored, std::string& storage, const Spelling& spelling,
                           Read&& read);

private:
    struct CallState;
    std::string_view apply_filtered(std::string_view text, std::string& storage);
    std::string_view apply_in_order(std::string_view text, std::string& storage);
    void count(std::uint32_t key, std::size_t matches);
    std::string_view take_result(std::string& storage);

    const ReplacementMap* map_;
    bool use_prefilter_ = true;
    bool keep_capitals_ = false;
    std::shared_ptr<const CompiledWords> words_;  // when made from CompiledWords or an owned map
    std::unique_ptr<CompiledKeys> own_keys_;      // when made from a borrowed map
    const CompiledKeys* keys_ = nullptr;          // the keys in use, from the first text on
    std::unique_ptr<CallState> call_;             // made at the first text
    std::vector<KeyMatches>* matches_ = nullptr;  // see record_matches
    VisibleText* visible_ = nullptr;              // during apply(VisibleText&)
    const Dictionary* dictionary_ = nullptr;
    VisibleText scratch_;                         // the text apply(stored, ..., read) reads
};

// How a markup reader found a stored text.
enum class TextReading {
    Plain,      // no markup and no other spellings: the keys may run over the stored bytes
    Markup,     // read into the VisibleText
    LeaveAlone  // no key may change it (a karaoke line)
};

template <typename Read>
std::string_view Replacer::apply(std::string_view stored, std::string& storage,
                                 const Spelling& spelling, Read&& read) {
    if (!options().plain_text) return apply(stored, storage);
    scratch_.clear();
    switch (read(stored, scratch_)) {
    case TextReading::LeaveAlone:
        if (matches_) matches_->clear();
        return stored;
    case TextReading::Plain: {
        // Most texts: the keys run over the stored bytes, and most leave them as they are.
        std::string_view replaced = apply(stored, storage);
        if (replaced.data() == stored.data() || spelling.is_identity()) return replaced;
        // What the keys brought must be spelled: run them again, knowing where it went.
        scratch_.add_text(stored);
        break;
    }
    case TextReading::Markup:
        break;
    }
    apply(scratch_);
    if (!scratch_.changed()) return stored;
    storage.clear();
    scratch_.write(storage, spelling);
    return storage;
}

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
