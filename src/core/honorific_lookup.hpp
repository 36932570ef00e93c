// The honorific table that find_key_by_string_wrapper builds from the caller's nested dictionary,
// and the lookup over it. Plain C++: the binding converts, this only reads.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace modify_subs {

// list name -> the strings of that list, in the order the Python iterable yielded them.
using HonorificLists = std::unordered_map<std::string, std::vector<std::string>>;
// entry key (what the lookup returns) -> the lists of that entry.
using HonorificEntries = std::unordered_map<std::string, HonorificLists>;
// category key (the lookup reads only "honorifics") -> the entries of that category.
// Every key is the UTF-8 encoding of the Python key, compared byte for byte.
using HonorificTable = std::unordered_map<std::string, HonorificEntries>;

// The key of the first entry of the "honorifics" category, in the hash map's own order, whose
// list named `search_array` holds exactly `target`; "" when none does. Callers cannot tell an
// entry keyed "" from no match, and several matching entries give any one of them.
std::string find_key_by_string(const HonorificTable& table, const std::string& target,
                               const std::string& search_array);

}  // namespace modify_subs
