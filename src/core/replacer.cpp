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
    Compiled& compile() {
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
struct Replacer::Compiled {
    MatchEnvironment environment;
    std::vector<Entry> entries;  // filtered: every key; in order: the keys compiled so far
    std::optional<Prefilter> prefilter;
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

Replacer::Replacer(const ReplacementMap& map, bool use_prefilter)
    : map_(map), use_prefilter_(use_prefilter) {}
Replacer::~Replacer() = default;

std::string Replacer::apply(std::string_view text) {
    std::string storage;
    std::string_view result = apply(text, storage);
    if (result.data() == storage.data()) return storage;
    return std::string(result);
}

std::string_view Replacer::apply(std::string_view text, std::string& storage) {
    if (map_.empty()) return text;
    if (!compiled_) {
        compiled_ = std::make_unique<Compiled>();
        if (use_prefilter_) prepare_filtered();
    }
    compiled_->environment.set_output_limit(output_limit_for(text.size()));
    compiled_->given_bytes += text.size();
    compiled_->step_limit = StepBudget::limit_for(compiled_->given_bytes);
    return compiled_->prefilter ? apply_filtered(text, storage) : apply_in_order(text, storage);
}

// `current` is the text as the keys so far left it: `text` until a key changes it, then
// `storage`; `replaced` is the other buffer a key writes into.
std::string_view Replacer::apply_filtered(std::string_view text, std::string& storage) {
    Compiled& compiled = *compiled_;
    std::string_view current = text;
    std::string& replaced = compiled.replaced;
    std::vector<std::uint32_t>& candidates = compiled.candidates;
    compiled.prefilter->find_candidates(current, candidates);
    std::size_t next = 0;
    while (next < candidates.size()) {
        std::uint32_t index = candidates[next++];
        Entry::Compiled& entry = compiled.entries[index].compile();
        StepBudget& budget = compiled.budgets[index];
        budget.limit = compiled.step_limit;
        if (!replace_all(entry.regex, entry.expansion, current, compiled.environment, replaced,
                         &budget)) {
            continue;
        }
        // The text changed: find the candidates among the remaining keys again.
        storage.swap(replaced);
        current = storage;
        compiled.prefilter->find_candidates(current, candidates);
        next = static_cast<std::size_t>(
            std::upper_bound(candidates.begin(), candidates.end(), index) - candidates.begin());
    }
    return current;
}

std::string_view Replacer::apply_in_order(std::string_view text, std::string& storage) {
    Compiled& compiled = *compiled_;
    std::string_view current = text;
    std::string& replaced = compiled.replaced;
    std::size_t index = 0;
    for (const auto& [key, value] : map_) {
        if (index == compiled.entries.size()) {
            compiled.entries.push_back(Entry{&key, &value, nullptr});
            compiled.budgets.emplace_back();
        }
        StepBudget& budget = compiled.budgets[index];
        budget.limit = compiled.step_limit;
        Entry::Compiled& entry = compiled.entries[index++].compile();
        if (replace_all(entry.regex, entry.expansion, current, compiled.environment, replaced,
                        &budget)) {
            storage.swap(replaced);
            current = storage;
        }
    }
    return current;
}

// Parses every key and builds the prefilter; leaves the dictionary to run in order when some
// key is invalid.
void Replacer::prepare_filtered() {
    CaseFold fold{std::locale()};
    FactorAnalysis analysis(fold);
    SimpleKeyFactors simple_key(fold);
    std::vector<Entry> entries;
    std::vector<std::vector<std::string>> factors;
    entries.reserve(map_.size());
    factors.reserve(map_.size());
    for (const auto& [key, value] : map_) {
        if (key.size() <= MAX_EARLY_PHRASE && ecmascript::is_plain_phrase(key)) {
            // Valid for certain: parsing can wait until the key is compiled.
            entries.push_back(Entry{&key, &value, nullptr});
            factors.push_back(plain_phrase_factors(key, fold));
            continue;
        }
        std::vector<std::string> simple_factors;
        if (simple_key(key, simple_factors)) {
            // Valid for certain too; its factors come from its text.
            entries.push_back(Entry{&key, &value, nullptr});
            factors.push_back(std::move(simple_factors));
            continue;
        }
        ecmascript::Pattern syntax;
        try {
            syntax = parse_pattern(key);
        } catch (const RegexError&) {
            return;  // run in order, so that this key fails in its turn
        }
        entries.push_back(Entry{&key, &value, nullptr});
        // A key that might fail to compile gets no factors: it always runs, so it is compiled
        // (and fails) at the first text in its turn.
        factors.push_back(compiles_for_certain(syntax) ? analysis.required_factors(syntax)
                                                       : std::vector<std::string>());
    }
    compiled_->prefilter.emplace(factors, fold);
    compiled_->budgets.resize(entries.size());
    compiled_->entries = std::move(entries);
}

std::string apply_replacements(std::string_view text, const ReplacementMap& map) {
    return Replacer(map, false).apply(text);  // one text: a prefilter would not pay
}

}  // namespace modify_subs
