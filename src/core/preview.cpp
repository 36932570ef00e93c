#include "core/preview.hpp"

#include <utility>

namespace modify_subs {

Preview::Preview(const Dictionary& dictionary) : replacer_(dictionary) {
    replacer_.record_matches(&matches_);
}

void Preview::text(std::int64_t index, std::string_view text) {
    keep(index, text, replacer_.apply(text, replaced_));
}

void Preview::keep(std::int64_t index, std::string_view before, std::string_view after) {
    // A key may replace a match with the same bytes: the text is then not changed.
    if (after == before) return;
    changes_.push_back(Change{index, std::string(before), std::string(after), matches_});
}

}  // namespace modify_subs
