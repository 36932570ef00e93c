#include "core/replacer.hpp"

#include <vector>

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
};

Replacer::Replacer(const ReplacementMap& map) : map_(map) {}
Replacer::~Replacer() = default;

std::string Replacer::apply(std::string_view text) {
    if (map_.empty()) return std::string(text);
    if (!compiled_) {
        compiled_ = std::make_unique<Compiled>();
        compiled_->entries.reserve(map_.size());
    }
    std::string current(text);
    std::string replaced;
    std::size_t index = 0;
    for (const auto& [key, value] : map_) {
        // Compiling lazily keeps an invalid key's error at the first text, after the smaller
        // keys were applied to it, as if every text compiled every key afresh.
        if (index == compiled_->entries.size()) {
            compiled_->entries.push_back(CompiledEntry{Regex(key), Expansion(value)});
        }
        CompiledEntry& entry = compiled_->entries[index++];
        if (replace_all(entry.regex, entry.expansion, current, compiled_->environment, replaced)) {
            current.swap(replaced);
        }
    }
    return current;
}

std::string apply_replacements(std::string_view text, const ReplacementMap& map) {
    return Replacer(map).apply(text);
}

}  // namespace modify_subs
