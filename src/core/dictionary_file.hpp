// A words file made into a Dictionary, and checked for the mistakes a words file can hold.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictionary_options.hpp"
#include "core/replacer.hpp"

namespace modify_subs {

// Reads the words file as the pipelines do, except that a file that is not UTF-8 and has no mark
// is decoded by its own guess (there is no subtitle file to lend its code page), and compiles
// every key. Throws what load_replacement_words throws, and the RegexError of the first invalid
// key in key order.
std::unique_ptr<Dictionary> load_dictionary(const std::string& path,
                                            const DictionaryOptions& options);

// The same for a words file's bytes held in memory, undecoded, as read_words_file gives them:
// the same bytes and options make the same Dictionary wherever they are compiled.
std::unique_ptr<Dictionary> dictionary_from_bytes(std::string words_file,
                                                  const DictionaryOptions& options);

// check_words' whole answer for a file whose root is neither an object nor null.
constexpr std::string_view NOT_A_WORDS_OBJECT = "not a JSON object of pattern -> replacement";

// Every problem of the words file, one line each, in key order, without stopping at the first:
// a value that is not text ('key "x": the replacement is an array, not text', which the
// pipelines refuse, or a number, boolean or null, which they use as the text it is shown as),
// an invalid key (the message the pipelines raise for it), a key that matches the empty text
// (its value goes between characters), a member name given more than once (only its last
// value is kept); or only NOT_A_WORDS_OBJECT. Throws as load_replacement_words does when the
// file cannot be opened or is not JSON.
std::vector<std::string> check_words(const std::string& path);

}  // namespace modify_subs
