#include "core/preview.hpp"

#include <utility>

namespace modify_subs {

Preview::Preview(const Dictionary& dictionary) : replacer_(dictionary) {
    replacer_.record_matches(&matches_);
}

void Preview::text(std::int64_t index, std::string_view text) {
    std::string_view after = replacer_.apply(text, replaced_);
    // A key may replace a match with the same bytes: the text is then not changed.
    if (after == text) return;
    changes_.push_back(Change{index, std::string(text), std::string(after), matches_});
}

}  // namespace modify_subs
