/*
 * Searches the "honorifics" category of a nested table for the entry whose named list holds a
 * given string, returning that entry's key or an empty string.
 */
#include "core/honorific_lookup.hpp"

#include <algorithm>

namespace modify_subs {

namespace {
const std::string HONORIFICS_CATEGORY = "honorifics";
}

std::string find_key_by_string(const HonorificTable& table, const std::string& target,
                               const std::string& search_array) {
    const auto category = table.find(HONORIFICS_CATEGORY);
    if (category == table.end()) return std::string();
    for (const auto& [entry_key, lists] : category->second) {
        // An entry without a list of that name is skipped, not an error.
        const auto list = lists.find(search_array);
        if (list == lists.end()) continue;
        if (std::find(list->second.begin(), list->second.end(), target) != list->second.end())
            return entry_key;
    }
    return std::string();
}

}  // namespace modify_subs
