// A words file made into a Dictionary, and checked for the mistakes a words file can hold.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/replacer.hpp"

namespace modify_subs {

// Reads the words file as the pipelines do, except that a file that is not UTF-8 and has no mark
// is decoded by its own guess (there is no subtitle file to lend its code page), and compiles
// every key, in the order `options` choose. Throws what load_replacement_words throws, and the
// RegexError of the first invalid key in that order or of an invalid skip_styles.
std::unique_ptr<Dictionary> load_dictionary(const std::string& path,
                                            const DictionaryOptions& options);

// Every problem of the words file, one line each, without stopping at the first: in key order,
// an invalid key (the message the pipelines raise for it), a key that matches the empty text
// (its value goes between characters), a member name given more than once (only its last
// value is kept); then, in the order the keys run (`order`), each key that an earlier key
// keeps from matching its own literal text (a key written as a word or phrase, perhaps with
// "\b", "^" or "$": "\bonii-san\b" after "\b(\w+)-san\b"). Throws as
// load_replacement_words does when the file cannot be opened or read.
std::vector<std::string> check_words(const std::string& path, KeyOrder order = KeyOrder::Sorted);

}  // namespace modify_subs
