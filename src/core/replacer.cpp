// Interim implementation on std::regex, to be replaced by the PCRE2-based engine.
#include "core/replacer.hpp"

#include <regex>

namespace modify_subs {

struct Replacer::Compiled {};

Replacer::Replacer(const ReplacementMap& map) : map_(map) {}
Replacer::~Replacer() = default;

std::string Replacer::apply(std::string_view text) {
    std::string current(text);
    for (const auto& [key, value] : map_) {
        std::regex pattern(key, std::regex::ECMAScript | std::regex::icase);
        current = std::regex_replace(current, pattern, value);
    }
    return current;
}

std::string apply_replacements(std::string_view text, const ReplacementMap& map) {
    return Replacer(map).apply(text);
}

}  // namespace modify_subs
