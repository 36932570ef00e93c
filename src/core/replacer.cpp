#include "core/replacer.hpp"

#include <algorithm>
#include <cstdint>
#include <locale>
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

namespace modify_subs {

namespace {

// A key and its value, compiled when first needed. Kept small: a dictionary has thousands.
struct Entry {
    struct Compiled {
        Regex regex;
        Expansion expansion;
    };
    const std::string* key;
    const std::string* value;
    std::unique_ptr<Compiled> compiled;

    // Keys are parsed again here rather than keeping thousands of syntax trees from the
    // set-up: few keys of a large dictionary are ever needed, and parsing is cheap next to
    // compiling.
    const Compiled& compile() {
        if (!compiled) {
            compiled = std::make_unique<Compiled>(Compiled{Regex(*key), Expansion(*value)});
        }
        return *compiled;
    }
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
struct CompiledKeys {
    std::vector<Entry> entries;  // filtered: every key; in order: the keys compiled so far
    std::optional<Prefilter> prefilter;
};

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
    // Where each match of the last key went, when the text is a VisibleText.
    std::vector<Edit> edits;
};

namespace {

// The required factors of every key, in key order, and the entries of a dictionary that runs
// filtered; false when some key does not parse (it must then run in order). With `compile`,
// every key is compiled too, and the first that fails throws.
using KeyOrderList = std::vector<const ReplacementMap::value_type*>;

KeyOrderList byte_order(const ReplacementMap& map) {
    KeyOrderList order;
    order.reserve(map.size());
    for (const auto& entry : map) order.push_back(&entry);
    return order;
}

// The file's order, where it names the keys, then the keys it does not name in byte order.
KeyOrderList written_order(const ReplacementMap& map, const std::vector<std::string>& names) {
    KeyOrderList order;
    order.reserve(map.size());
    std::vector<bool> placed(map.size(), false);
    for (const std::string& name : names) {
        auto found = map.find(name);
        if (found == map.end()) continue;
        auto index = static_cast<std::size_t>(std::distance(map.begin(), found));
        if (placed[index]) continue;
        placed[index] = true;
        order.push_back(&*found);
    }
    std::size_t index = 0;
    for (const auto& entry : map) {
        if (!placed[index++]) order.push_back(&entry);
    }
    return order;
}

bool prepare_keys(const KeyOrderList& order, bool compile, CompiledKeys& keys) {
    CaseFold fold{std::locale()};
    FactorAnalysis analysis(fold);
    SimpleKeyFactors simple_key(fold);
    std::vector<Entry> entries;
    std::vector<std::vector<std::string>> factors;
    entries.reserve(order.size());
    factors.reserve(order.size());
    for (const ReplacementMap::value_type* entry : order) {
        const std::string& key = entry->first;
        const std::string& value = entry->second;
        if (key.size() <= MAX_EARLY_PHRASE && ecmascript::is_plain_phrase(key)) {
            // Valid for certain: parsing can wait until the key is compiled.
            entries.push_back(Entry{&key, &value, nullptr});
            factors.push_back(plain_phrase_factors(key, fold));
        } else if (std::vector<std::string> simple_factors; simple_key(key, simple_factors)) {
            // Valid for certain too; its factors come from its text.
            entries.push_back(Entry{&key, &value, nullptr});
            factors.push_back(std::move(simple_factors));
        } else {
            ecmascript::Pattern syntax;
            try {
                syntax = parse_pattern(key);
            } catch (const RegexError&) {
                if (compile) throw;
                return false;  // run in order, so that this key fails in its turn
            }
            entries.push_back(Entry{&key, &value, nullptr});
            if (compile) {
                entries.back().compiled = std::make_unique<Entry::Compiled>(
                    Entry::Compiled{Regex(key, syntax), Expansion(value)});
            }
            // A key that might fail to compile gets no factors: it always runs, so it is
            // compiled (and fails) at the first text in its turn. Compiled already, it may.
            factors.push_back(compile || compiles_for_certain(syntax)
                                  ? analysis.required_factors(syntax)
                                  : std::vector<std::string>());
        }
        if (compile) entries.back().compile();
    }
    keys.prefilter.emplace(factors, fold);
    keys.entries = std::move(entries);
    return true;
}

}  // namespace

Dictionary::Dictionary(ReplacementMap words, DictionaryOptions options,
                       const std::vector<std::string>& file_order)
    : words_(std::move(words)), options_(std::move(options)) {
    auto keys = std::make_unique<CompiledKeys>();
    prepare_keys(options_.order == KeyOrder::File ? written_order(words_, file_order)
                                                  : byte_order(words_),
                 true, *keys);
    keys_ = std::move(keys);
    if (options_.skip_styles) skip_styles_ = std::make_unique<Regex>(*options_.skip_styles);
}

Dictionary::Dictionary(ReplacementMap words, bool preserve_case)
    : Dictionary(std::move(words), [&] {
          DictionaryOptions options;
          options.preserve_case = preserve_case;
          return options;
      }()) {}

Dictionary::~Dictionary() = default;

const std::string& Dictionary::key(std::size_t index) const { return *keys_->entries.at(index).key; }

bool Dictionary::skips_style(std::string_view style, MatchEnvironment& environment) const {
    if (!skip_styles_) return false;
    // A style name is short, and so is the work on it: the step budget a text of its size gets.
    StepBudget budget;
    budget.limit = StepBudget::limit_for(style.size());
    return skip_styles_->search(style, 0, false, environment, &budget);
}

Replacer::Replacer(const ReplacementMap& map, bool use_prefilter)
    : map_(map), use_prefilter_(use_prefilter) {}

Replacer::Replacer(ReplacementMap&& map) : owned_map_(std::move(map)), map_(owned_map_) {}

Replacer::Replacer(const Dictionary& dictionary)
    : map_(dictionary.words()),
      keep_capitals_(dictionary.preserve_case()),
      shared_keys_(dictionary.keys_.get()),
      dictionary_(&dictionary) {}

Replacer::~Replacer() = default;

void Replacer::record_matches(std::vector<KeyMatches>* matches) { matches_ = matches; }

const DictionaryOptions& Replacer::options() const {
    static const DictionaryOptions module_functions;
    return dictionary_ ? dictionary_->options() : module_functions;
}

bool Replacer::skips_style(std::string_view style) {
    if (!dictionary_ || !dictionary_->options().skip_styles) return false;
    if (!call_) call_ = std::make_unique<CallState>();
    return dictionary_->skips_style(style, call_->environment);
}

std::string Replacer::apply(std::string_view text) {
    std::string storage;
    std::string_view result = apply(text, storage);
    if (result.data() == storage.data()) return storage;
    return std::string(result);
}

std::string_view Replacer::apply(std::string_view text, std::string& storage) {
    if (matches_) matches_->clear();
    if (map_.empty()) return text;
    if (!shared_keys_ && !own_keys_) {
        own_keys_ = std::make_unique<CompiledKeys>();
        if (use_prefilter_) prepare_filtered();
    }
    // Made at the first text, like the keys: a call without texts makes nothing.
    if (!call_) call_ = std::make_unique<CallState>();
    const CompiledKeys& keys = shared_keys_ ? *shared_keys_ : *own_keys_;
    if (keys.prefilter && !call_->scan) call_->scan.emplace(*keys.prefilter);
    if (keys.prefilter && call_->budgets.size() < keys.entries.size()) {
        call_->budgets.resize(keys.entries.size());
    }
    call_->environment.set_output_limit(output_limit_for(text.size()));
    call_->given_bytes += text.size();
    call_->step_limit = StepBudget::limit_for(call_->given_bytes);
    return keys.prefilter ? apply_filtered(text, storage) : apply_in_order(text, storage);
}

void Replacer::apply(VisibleText& text) {
    visible_ = &text;
    struct Reset {
        VisibleText*& visible;
        ~Reset() { visible = nullptr; }
    } reset{visible_};
    std::string unused;
    apply(text.visible(), unused);
}

// Takes the text a key wrote in call_->replaced: into `storage`, or into the VisibleText the
// keys run over. Returns the text the next key reads.
std::string_view Replacer::take_result(std::string& storage) {
    if (visible_) {
        visible_->replace(call_->replaced, call_->edits);
        return visible_->visible();
    }
    storage.swap(call_->replaced);
    return storage;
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
        const Entry::Compiled& entry = shared_keys_ ? *shared_keys_->entries[index].compiled
                                                    : own_keys_->entries[index].compile();
        StepBudget& budget = call.budgets[index];
        budget.limit = call.step_limit;
        std::size_t matches =
            replace_all(entry.regex, entry.expansion, current, call.environment, replaced,
                        keep_capitals_, &budget, visible_ ? &call.edits : nullptr);
        if (matches == 0) continue;
        count(index, matches);
        // The text changed: find the candidates among the remaining keys again.
        current = take_result(storage);
        call.scan->find_candidates(current, candidates);
        next = static_cast<std::size_t>(
            std::upper_bound(candidates.begin(), candidates.end(), index) - candidates.begin());
    }
    return current;
}

std::string_view Replacer::apply_in_order(std::string_view text, std::string& storage) {
    CallState& call = *call_;
    std::vector<Entry>& entries = own_keys_->entries;
    std::string_view current = text;
    std::string& replaced = call.replaced;
    std::uint32_t index = 0;
    for (const auto& [key, value] : map_) {
        if (index == entries.size()) entries.push_back(Entry{&key, &value, nullptr});
        if (index == call.budgets.size()) call.budgets.emplace_back();
        StepBudget& budget = call.budgets[index];
        budget.limit = call.step_limit;
        const Entry::Compiled& entry = entries[index].compile();
        std::size_t matches =
            replace_all(entry.regex, entry.expansion, current, call.environment, replaced,
                        keep_capitals_, &budget, visible_ ? &call.edits : nullptr);
        if (matches != 0) {
            count(index, matches);
            current = take_result(storage);
        }
        ++index;
    }
    return current;
}

// Parses every key and builds the prefilter; leaves the dictionary to run in order when some
// key is invalid.
void Replacer::prepare_filtered() {
    CompiledKeys keys;
    if (prepare_keys(byte_order(map_), false, keys)) *own_keys_ = std::move(keys);
}

std::string apply_replacements(std::string_view text, const ReplacementMap& map) {
    return Replacer(map, false).apply(text);  // one text: a prefilter would not pay
}

std::unique_ptr<Replacer> ReplacementStep::start(const TextEncoding& subtitle_encoding) const {
    if (dictionary_) return std::make_unique<Replacer>(*dictionary_);
    return std::make_unique<Replacer>(load_replacement_words(*replacement_file_, subtitle_encoding));
}

}  // namespace modify_subs
