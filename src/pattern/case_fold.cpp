#include "pattern/case_fold.hpp"

#include <algorithm>
#include <numeric>

namespace modify_subs {

CaseFold::CaseFold(const std::locale& locale) {
    // Case-insensitive matching treats a byte as equal to its tolower and toupper images (PCRE2
    // compares with the flipped case); taking whole connected groups of such links is safe for
    // every locale, even one whose case mappings are not each other's inverse.
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    std::array<unsigned, 256> parent{};
    std::iota(parent.begin(), parent.end(), 0u);
    auto find = [&](unsigned x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    auto unite = [&](unsigned a, unsigned b) {
        a = find(a);
        b = find(b);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    };
    for (unsigned c = 0; c < 256; ++c) {
        unite(c, static_cast<unsigned char>(ctype.tolower(static_cast<char>(c))));
        unite(c, static_cast<unsigned char>(ctype.toupper(static_cast<char>(c))));
    }
    // The lower-case member represents its group, which keeps folded factors readable.
    for (unsigned c = 0; c < 256; ++c) {
        table_[c] = static_cast<unsigned char>(ctype.tolower(static_cast<char>(find(c))));
    }
}

std::string CaseFold::apply(std::string_view bytes) const {
    std::string out(bytes);
    for (char& c : out) c = static_cast<char>(table_[static_cast<unsigned char>(c)]);
    return out;
}

}  // namespace modify_subs
