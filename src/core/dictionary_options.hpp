// How a Dictionary runs its keys over subtitle texts: everything a user chooses beyond the words
// file, in one place.
#pragma once

namespace modify_subs {

// The defaults here are the module functions' behaviour, byte for byte.
struct DictionaryOptions {
    // Each match's replacement takes the match's capitals (see preserve_case in replace.hpp).
    bool preserve_case = false;
};

}  // namespace modify_subs
