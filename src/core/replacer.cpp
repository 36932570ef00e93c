#include "core/replacer.hpp"

#include <algorithm>
#include <cstdint>
#include <locale>
#include <optional>
#include <vector>

#include "core/prefilter.hpp"
#include "core/regex.hpp"
#include "core/replace.hpp"

namespace modify_subs {

namespace {

struct CompiledEntry {
    Regex regex;
    Expansion expansion;
};

}  // namespace

struct Replacer::Compiled {
    MatchEnvironment environment;
    // The first entries of the map, in key order, as far as compiled so far.
    std::vector<CompiledEntry> entries;
    // Built once every key is compiled.
    std::optional<Prefilter> prefilter;
    std::vector<std::uint32_t> candidates;
};

Replacer::Replacer(const ReplacementMap& map, bool use_prefilter)
    : map_(map), use_prefilter_(use_prefilter) {}
Replacer::~Replacer() = default;

std::string Replacer::apply(std::string_view text) {
    if (map_.empty()) return std::string(text);
    if (!compiled_) {
        compiled_ = std::make_unique<Compiled>();
        compiled_->entries.reserve(map_.size());
    }
    Compiled& compiled = *compiled_;
    std::string current(text);
    std::string replaced;

    if (compiled.prefilter) {
        // Only the patterns whose literal factors occur in the text can match it; a replacement
        // changes the text, so the remaining candidates are found again.
        std::vector<std::uint32_t>& candidates = compiled.candidates;
        compiled.prefilter->find_candidates(current, candidates);
        std::size_t next = 0;
        while (next < candidates.size()) {
            std::uint32_t index = candidates[next++];
            CompiledEntry& entry = compiled.entries[index];
            if (!replace_all(entry.regex, entry.expansion, current, compiled.environment, replaced)) {
                continue;
            }
            current.swap(replaced);
            compiled.prefilter->find_candidates(current, candidates);
            next = static_cast<std::size_t>(
                std::upper_bound(candidates.begin(), candidates.end(), index) - candidates.begin());
        }
        return current;
    }

    std::size_t index = 0;
    for (const auto& [key, value] : map_) {
        // Compiling lazily keeps an invalid key's error at the first text, after the smaller
        // keys were applied to it, as if every text compiled every key afresh.
        if (index == compiled.entries.size()) {
            compiled.entries.push_back(CompiledEntry{Regex(key), Expansion(value)});
        }
        CompiledEntry& entry = compiled.entries[index++];
        if (replace_all(entry.regex, entry.expansion, current, compiled.environment, replaced)) {
            current.swap(replaced);
        }
    }
    if (use_prefilter_) {
        CaseFold fold{std::locale()};
        std::vector<std::vector<std::string>> factors;
        factors.reserve(compiled.entries.size());
        for (const CompiledEntry& entry : compiled.entries) {
            factors.push_back(required_factors(entry.regex.syntax(), fold));
        }
        compiled.prefilter.emplace(factors, fold);
    }
    return current;
}

std::string apply_replacements(std::string_view text, const ReplacementMap& map) {
    return Replacer(map, false).apply(text);  // one text: a prefilter would not pay
}

}  // namespace modify_subs
