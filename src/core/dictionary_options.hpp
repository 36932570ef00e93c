// How a Dictionary runs its keys over subtitle texts: everything a user chooses beyond the words
// file, in one place.
#pragma once

#include <optional>
#include <string>

namespace modify_subs {

enum class KeyOrder {
    File,    // as the words file writes them (a name given twice: its first place)
    Sorted,  // ascending bytes, as the module functions run them
};

// The defaults here are the module functions' behaviour, byte for byte; Python's Dictionary
// and the command choose their own (plain text, file order).
struct DictionaryOptions {
    // Each match's replacement takes the match's capitals (see preserve_case in replace.hpp).
    bool preserve_case = false;
    // Keys run over what a viewer reads: markup is seen through and kept where it was, and
    // karaoke texts are left alone (see VisibleText and each format's markup reader).
    bool plain_text = false;
    KeyOrder order = KeyOrder::Sorted;
    // A pattern in the keys' dialect: ASS events whose style name it finds are left alone.
    std::optional<std::string> skip_styles;
};

}  // namespace modify_subs
