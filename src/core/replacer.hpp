// Applying a ReplacementMap to subtitle texts.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/replacement_words.hpp"

namespace modify_subs {

// The dictionary of one pipeline call. Nothing is compiled before the first text, so a file
// without texts never compiles anything. At the first text every key is checked; each key is
// compiled at most once per call (when a text first needs it) and reused for every later text.
// An invalid key fails at the first text and at every text after the smaller keys were applied
// to it, as if each text compiled every key afresh. The map must outlive the Replacer.
class Replacer {
public:
    // `use_prefilter` is for tests: the literal prefilter never changes a result, only how many
    // patterns a text is searched with.
    explicit Replacer(const ReplacementMap& map, bool use_prefilter = true);
    ~Replacer();
    Replacer(const Replacer&) = delete;
    Replacer& operator=(const Replacer&) = delete;

    // Every key of the map in ascending key order, each replacing all of its matches in the
    // text the smaller keys produced. Throws on an invalid key or a runaway match.
    std::string apply(std::string_view text);

    // The same result without a copy when nothing changes (an empty dictionary, or a text no
    // key matches, which is most texts): `text` itself, or a view of `storage` holding the
    // replaced text. Valid while both are.
    std::string_view apply(std::string_view text, std::string& storage);

private:
    struct Compiled;
    void prepare_filtered();
    std::string_view apply_filtered(std::string_view text, std::string& storage);
    std::string_view apply_in_order(std::string_view text, std::string& storage);

    const ReplacementMap& map_;
    bool use_prefilter_;
    std::unique_ptr<Compiled> compiled_;
};

// One-off form of Replacer::apply for a single text.
std::string apply_replacements(std::string_view text, const ReplacementMap& map);

}  // namespace modify_subs
