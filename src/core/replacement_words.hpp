// The user's replacement words file: a JSON object from pattern to replacement text.
#pragma once

#include <map>
#include <string>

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

}  // namespace modify_subs
