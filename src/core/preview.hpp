// What a dictionary would change in a subtitle file's texts, without writing anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/replacer.hpp"

namespace modify_subs {

// One text that the dictionary changes: `index` is the export's key for it (the cue number, or
// the event's position 1..n), `before` and `after` its bytes, `matches` the keys that replaced
// something in it (indices in key order) with their number of matches.
struct Change {
    std::int64_t index;
    std::string before;
    std::string after;
    std::vector<KeyMatches> matches;
};

// The changes of one file, gathered text by text in file order: each format's preview reads
// the file as its pipelines do and hands every text to text().
class Preview {
public:
    explicit Preview(const Dictionary& dictionary);

    // Runs `text` through the dictionary; keeps a Change when it comes out different. Throws
    // what Replacer::apply throws.
    void text(std::int64_t index, std::string_view text);
    // The same through a format's markup reader (see Replacer::apply).
    template <typename Read>
    void text(std::int64_t index, std::string_view text, const Spelling& spelling, Read&& read) {
        keep(index, text, replacer_.apply(text, replaced_, spelling, read));
    }

    Replacer& replacer() { return replacer_; }

    std::vector<Change> take() { return std::move(changes_); }

private:
    void keep(std::int64_t index, std::string_view before, std::string_view after);

    Replacer replacer_;
    std::vector<KeyMatches> matches_;
    std::string replaced_;
    std::vector<Change> changes_;
};

}  // namespace modify_subs
