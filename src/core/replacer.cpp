#include "core/replacer.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <locale>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <vector>

#include "pattern/ecmascript.hpp"
#include "pattern/factor_analysis.hpp"
#include "pattern/prefilter.hpp"
#include "pattern/simple_keys.hpp"
#include "pattern/step_budget.hpp"
#include "pattern/regex.hpp"
#include "core/replace.hpp"
#include "core/words_cache.hpp"

namespace modify_subs {

namespace {

// A key's pattern and value, compiled.
struct Compiled {
    Regex regex;
    Expansion expansion;
};

// A key and its value, compiled when first needed (see CompiledKeys::compiled). Kept small: a
// dictionary has thousands. Never moved once made: calls on other threads may be reading it.
struct Entry {
    const std::string* key = nullptr;
    const std::string* value = nullptr;
    // Written once, under the keys' `compiling` (or before they are shared), `owned` first.
    mutable std::unique_ptr<Compiled> owned;
    mutable std::atomic<const Compiled*> ready{nullptr};
};

// What the dictionary may make of one text: a generous multiple of it, and never less than a
// floor that no subtitle text needs, so that only a runaway dictionary reaches it.
constexpr std::size_t OUTPUT_FLOOR = 64 * 1024 * 1024;
constexpr std::size_t OUTPUT_GROWTH = 64;

std::size_t output_limit_for(std::size_t text_size) {
    if (text_size > static_cast<std::size_t>(-1) / OUTPUT_GROWTH) return static_cast<std::size_t>(-1);
    return std::max(OUTPUT_FLOOR, text_size * OUTPUT_GROWTH);
}

// Plain phrases up to this length are certain to compile (see compiles_for_certain).
constexpr std::size_t MAX_EARLY_PHRASE = 2000;

}  // namespace

// Two ways to run a dictionary, chosen at the first text:
//  - filtered (every key parses): all keys are parsed at once and a prefilter picks, for each
//    text, the keys that can match it; a key is compiled when it is first picked, except a key
//    that PCRE2 might still refuse (too large), which always runs and so is compiled at the
//    first text in its turn;
//  - in order (some key is invalid, or the prefilter is off): every key is compiled in its turn
//    at the first text and run on every text, so the invalid key raises its error after the
//    smaller keys were applied to the text, as if every text compiled every key afresh.
// A Dictionary's keys are always filtered, and every one of them is compiled when it is made.
// The keys may be shared by calls on several threads (a Dictionary's, CompiledWords'): a key is
// compiled under `compiling`, once, and published whole.
struct CompiledKeys {
    std::vector<Entry> entries;  // every key, in key order
    std::optional<Prefilter> prefilter;

    // The key at `index`, compiled. Throws its RegexError when it cannot be compiled: the same
    // error each time, without compiling it again.
    const Compiled& compiled(std::uint32_t index) const {
        if (const Compiled* ready = entries[index].ready.load(std::memory_order_acquire)) {
            return *ready;
        }
        return compile(index);
    }
    const Compiled& compile(std::uint32_t index) const;
    void publish(std::uint32_t index, std::unique_ptr<Compiled> compiled) const;
    std::size_t memory_size() const;

    mutable std::mutex compiling;
    // The message of each key that failed to compile, by index; under `compiling`.
    mutable std::map<std::uint32_t, std::string> failures;
};

const Compiled& CompiledKeys::compile(std::uint32_t index) const {
    std::lock_guard<std::mutex> lock(compiling);
    const Entry& entry = entries[index];
    if (const Compiled* ready = entry.ready.load(std::memory_order_relaxed)) return *ready;
    if (auto failed = failures.find(index); failed != failures.end()) {
        throw RegexError(failed->second);
    }
    // Keys are parsed again here rather than keeping thousands of syntax trees from the
    // set-up: few keys of a large dictionary are ever needed, and parsing is cheap next to
    // compiling.
    std::unique_ptr<Compiled> compiled;
    try {
        compiled = std::make_unique<Compiled>(Compiled{Regex(*entry.key), Expansion(*entry.value)});
    } catch (const RegexError& error) {
        // Only the key's own fault is kept: a lack of memory may pass.
        failures.emplace(index, error.what());
        throw;
    }
    publish(index, std::move(compiled));
    return *entry.ready.load(std::memory_order_relaxed);
}

// Under `compiling`, or before the keys are shared.
void CompiledKeys::publish(std::uint32_t index, std::unique_ptr<Compiled> compiled) const {
    const Entry& entry = entries[index];
    entry.owned = std::move(compiled);
    entry.ready.store(entry.owned.get(), std::memory_order_release);
}

std::size_t CompiledKeys::memory_size() const {
    std::size_t size = sizeof(CompiledKeys) + entries.capacity() * sizeof(Entry);
    if (prefilter) size += prefilter->memory_size();
    std::lock_guard<std::mutex> lock(compiling);
    for (const Entry& entry : entries) {
        if (const Compiled* compiled = entry.ready.load(std::memory_order_acquire)) {
            // The expansion holds about the value's bytes.
            size += sizeof(Compiled) + compiled->regex.memory_size() + entry.value->size();
        }
    }
    for (const auto& failure : failures) size += sizeof(failure) + 64 + failure.second.capacity();
    return size;
}

// Everything one call writes while it runs its texts through the keys. The compiled keys it
// reads may be a Dictionary's, shared with other calls on other threads: whatever a call
// counts or keeps between its texts belongs here.
struct Replacer::CallState {
    MatchEnvironment environment;
    std::optional<Prefilter::Scan> scan;  // once the keys' prefilter is there
    std::vector<std::uint32_t> candidates;
    // Each key's spending in this call, beside `entries`, and what every key may spend: a
    // limit that grows with the bytes of the texts given to the call so far.
    std::vector<StepBudget> budgets;
    std::uint64_t given_bytes = 0;
    std::uint64_t step_limit = StepBudget::BASE;
    // What a key writes into, never the buffer the text it reads is in; it swaps with the
    // caller's storage when the key changes the text, so both keep their room for later texts.
    std::string replaced;
};

namespace {

// An entry for every key of `map`, in key order, none compiled.
void make_entries(const ReplacementMap& map, CompiledKeys& keys) {
    keys.entries = std::vector<Entry>(map.size());
    std::size_t index = 0;
    for (const auto& [key, value] : map) {
        keys.entries[index].key = &key;
        keys.entries[index].value = &value;
        ++index;
    }
}

// The required factors of every key, in key order, and the prefilter of a dictionary that runs
// filtered; false when some key does not parse (it must then run in order). With `compile`,
// every key is compiled too, and the first that fails throws.
bool prepare_filter(const ReplacementMap& map, bool compile, CompiledKeys& keys) {
    CaseFold fold{std::locale()};
    FactorAnalysis analysis(fold);
    SimpleKeyFactors simple_key(fold);
    std::vector<std::vector<std::string>> factors;
    factors.reserve(map.size());
    std::uint32_t index = 0;
    for (const auto& [key, value] : map) {
        if (key.size() <= MAX_EARLY_PHRASE && ecmascript::is_plain_phrase(key)) {
            // Valid for certain: parsing can wait until the key is compiled.
            factors.push_back(plain_phrase_factors(key, fold));
        } else if (std::vector<std::string> simple_factors; simple_key(key, simple_factors)) {
            // Valid for certain too; its factors come from its text.
            factors.push_back(std::move(simple_factors));
        } else {
            ecmascript::Pattern syntax;
            try {
                syntax = parse_pattern(key);
            } catch (const RegexError&) {
                if (compile) throw;
                return false;  // run in order, so that this key fails in its turn
            }
            if (compile) {
                keys.publish(index, std::make_unique<Compiled>(
                                        Compiled{Regex(key, syntax), Expansion(value)}));
            }
            // A key that might fail to compile gets no factors: it always runs, so it is
            // compiled (and fails) at the first text in its turn. Compiled already, it may.
            factors.push_back(compile || compiles_for_certain(syntax)
                                  ? analysis.required_factors(syntax)
                                  : std::vector<std::string>());
        }
        if (compile) keys.compiled(index);
        ++index;
    }
    keys.prefilter.emplace(factors, fold);
    return true;
}

// The keys of `map` as a call finds them at its first text: filtered when every key parses
// (and `use_prefilter`), in order otherwise; compiled as the texts need them.
std::unique_ptr<CompiledKeys> prepare_lazily(const ReplacementMap& map, bool use_prefilter) {
    auto keys = std::make_unique<CompiledKeys>();
    make_entries(map, *keys);
    if (use_prefilter) prepare_filter(map, false, *keys);
    return keys;
}

// About the bytes of a map's nodes and strings.
std::size_t map_memory_size(const ReplacementMap& map) {
    constexpr std::size_t NODE = 4 * sizeof(void*) + 2 * sizeof(std::string);
    std::size_t size = sizeof(ReplacementMap);
    for (const auto& [key, value] : map) {
        size += NODE;
        // Short strings live inside the node.
        if (key.capacity() >= sizeof(std::string)) size += key.capacity() + 1;
        if (value.capacity() >= sizeof(std::string)) size += value.capacity() + 1;
    }
    return size;
}

}  // namespace

Dictionary::Dictionary(ReplacementMap words, bool preserve_case)
    : words_(std::move(words)), preserve_case_(preserve_case) {
    auto keys = std::make_unique<CompiledKeys>();
    make_entries(words_, *keys);
    prepare_filter(words_, true, *keys);
    keys_ = std::move(keys);
}

Dictionary::~Dictionary() = default;

const std::string& Dictionary::key(std::size_t index) const { return *keys_->entries.at(index).key; }

CompiledWords::CompiledWords(ReplacementMap words)
    : words_(std::move(words)), words_size_(map_memory_size(words_)) {}

CompiledWords::~CompiledWords() = default;

const CompiledKeys& CompiledWords::keys() const {
    if (const CompiledKeys* keys = prepared_.load(std::memory_order_acquire)) return *keys;
    std::lock_guard<std::mutex> lock(preparing_);
    if (!keys_) {
        keys_ = prepare_lazily(words_, true);
        prepared_.store(keys_.get(), std::memory_order_release);
    }
    return *keys_;
}

std::size_t CompiledWords::memory_size() const {
    std::size_t size = sizeof(CompiledWords) + words_size_;
    if (const CompiledKeys* keys = prepared_.load(std::memory_order_acquire)) {
        size += keys->memory_size();
    }
    return size;
}

Replacer::Replacer(const ReplacementMap& map, bool use_prefilter)
    : map_(&map), use_prefilter_(use_prefilter) {}

Replacer::Replacer(ReplacementMap&& map)
    : Replacer(std::make_shared<const CompiledWords>(std::move(map))) {}

Replacer::Replacer(std::shared_ptr<const CompiledWords> words)
    : map_(&words->words()), words_(std::move(words)) {}

Replacer::Replacer(const Dictionary& dictionary)
    : map_(&dictionary.words()),
      keep_capitals_(dictionary.preserve_case()),
      keys_(dictionary.keys_.get()) {}

Replacer::~Replacer() = default;

void Replacer::record_matches(std::vector<KeyMatches>* matches) { matches_ = matches; }

std::string Replacer::apply(std::string_view text) {
    std::string storage;
    std::string_view result = apply(text, storage);
    if (result.data() == storage.data()) return storage;
    return std::string(result);
}

std::string_view Replacer::apply(std::string_view text, std::string& storage) {
    if (matches_) matches_->clear();
    if (map_->empty()) return text;
    if (!keys_) {
        if (words_) {
            keys_ = &words_->keys();
        } else {
            own_keys_ = prepare_lazily(*map_, use_prefilter_);
            keys_ = own_keys_.get();
        }
    }
    // Made at the first text, like the keys: a call without texts makes nothing.
    if (!call_) call_ = std::make_unique<CallState>();
    const CompiledKeys& keys = *keys_;
    if (keys.prefilter && !call_->scan) call_->scan.emplace(*keys.prefilter);
    if (call_->budgets.size() < keys.entries.size()) call_->budgets.resize(keys.entries.size());
    call_->environment.set_output_limit(output_limit_for(text.size()));
    call_->given_bytes += text.size();
    call_->step_limit = StepBudget::limit_for(call_->given_bytes);
    return keys.prefilter ? apply_filtered(text, storage) : apply_in_order(text, storage);
}

void Replacer::begin_call() {
    if (!call_) return;
    for (StepBudget& budget : call_->budgets) budget = StepBudget();
    call_->given_bytes = 0;
    call_->step_limit = StepBudget::BASE;
}

void Replacer::count(std::uint32_t key, std::size_t matches) {
    if (matches_) matches_->push_back(KeyMatches{key, matches});
}

// `current` is the text as the keys so far left it: `text` until a key changes it, then
// `storage`; `replaced` is the other buffer a key writes into.
std::string_view Replacer::apply_filtered(std::string_view text, std::string& storage) {
    CallState& call = *call_;
    std::string_view current = text;
    std::string& replaced = call.replaced;
    std::vector<std::uint32_t>& candidates = call.candidates;
    call.scan->find_candidates(current, candidates);
    std::size_t next = 0;
    while (next < candidates.size()) {
        std::uint32_t index = candidates[next++];
        const Compiled& entry = keys_->compiled(index);
        StepBudget& budget = call.budgets[index];
        budget.limit = call.step_limit;
        std::size_t matches = replace_all(entry.regex, entry.expansion, current, call.environment,
                                          replaced, keep_capitals_, &budget);
        if (matches == 0) continue;
        count(index, matches);
        // The text changed: find the candidates among the remaining keys again.
        storage.swap(replaced);
        current = storage;
        call.scan->find_candidates(current, candidates);
        next = static_cast<std::size_t>(
            std::upper_bound(candidates.begin(), candidates.end(), index) - candidates.begin());
    }
    return current;
}

std::string_view Replacer::apply_in_order(std::string_view text, std::string& storage) {
    CallState& call = *call_;
    std::string_view current = text;
    std::string& replaced = call.replaced;
    const auto key_count = static_cast<std::uint32_t>(keys_->entries.size());
    for (std::uint32_t index = 0; index < key_count; ++index) {
        StepBudget& budget = call.budgets[index];
        budget.limit = call.step_limit;
        const Compiled& entry = keys_->compiled(index);
        std::size_t matches = replace_all(entry.regex, entry.expansion, current, call.environment,
                                          replaced, keep_capitals_, &budget);
        if (matches != 0) {
            count(index, matches);
            storage.swap(replaced);
            current = storage;
        }
    }
    return current;
}

std::string apply_replacements(std::string_view text, const ReplacementMap& map) {
    return Replacer(map, false).apply(text);  // one text: a prefilter would not pay
}

std::unique_ptr<Replacer> ReplacementStep::start(const TextEncoding& subtitle_encoding) const {
    if (dictionary_) return std::make_unique<Replacer>(*dictionary_);
    return std::make_unique<Replacer>(cached_words(*replacement_file_, subtitle_encoding));
}

}  // namespace modify_subs
