// The user's replacement words file: a JSON object from pattern to replacement text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/text_encoding.hpp"

namespace modify_subs {

// Pattern -> replacement text. std::string compares through char_traits<char>, which orders
// bytes as unsigned char, so iteration is in ascending unsigned byte order of the keys.
using ReplacementMap = std::map<std::string, std::string>;

// Reads the words file with jsoncpp's stream reader and its default settings, after
// decode_words_bytes has made its bytes UTF-8 where it can (given the encoding of the subtitle
// file whose texts the words will be applied to).
// Throws std::runtime_error("Failed to open replacement words file") when the file cannot be
// opened; jsoncpp's own exceptions (syntax errors, a root that is not an object, a value that
// is not convertible to a string) pass through unchanged.
ReplacementMap load_replacement_words(const std::string& path,
                                      const TextEncoding& subtitle_encoding = TextEncoding());

// The words file's bytes as they are stored, or the exception load_replacement_words throws
// when it cannot be opened.
std::string read_words_file(const std::string& path);

// The two steps of load_replacement_words: the file's bytes as the JSON reader sees them, and
// what the reader makes of them.
std::string read_words_bytes(const std::string& path, const TextEncoding& subtitle_encoding);
ReplacementMap parse_replacement_words(std::string_view json);

// A member of the words file's root object as check_words looks at it.
struct WordsMember {
    std::string key;
    // The text the pipelines use: jsoncpp's asString of the value ("" when refused).
    std::string value;
    // "" for a string; otherwise the value's JSON type ("a number", "an array", ...).
    std::string_view type;
    // Whether the pipelines refuse the value (an array or an object) and so the whole file.
    bool refused = false;
};

// The root object's members in key order (a name given twice: its last value), read without
// throwing on the values the pipelines refuse; nullopt when the root is neither an object nor
// null (the pipelines refuse such a file). A syntax error throws as in parse_replacement_words.
std::optional<std::vector<WordsMember>> read_words_members(std::string_view json);

// The member names that the root object of `json` (a document parse_replacement_words reads)
// gives more than once, each with how many times, in the order of their first occurrence.
std::vector<std::pair<std::string, std::size_t>> repeated_member_names(std::string_view json);

}  // namespace modify_subs
