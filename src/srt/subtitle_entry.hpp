// One parsed SubRip cue, and the small string helpers its parse is built from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace modify_subs {

// The pieces of `text` between the occurrences of `delimiter`. Neighbouring delimiters, and a
// delimiter at the start, give empty pieces; a delimiter at the very end gives no empty last
// piece; an empty text gives no pieces.
//   split_string("a  b ", ' ') -> {"a", "", "b"}
std::vector<std::string> split_string(std::string_view text, char delimiter);

// The number at the start of `text`, read the way C's atoi reads it: leading white space
// skipped, an optional sign, then decimal digits up to the first other byte. No digits give 0;
// a value beyond the 32-bit range gives the nearest limit (where atoi itself is undefined).
std::int32_t read_decimal_number(std::string_view text);

// "HH:MM:SS,mmm" in milliseconds, in wrapping 32-bit arithmetic. A missing part (fewer than
// three ':'-separated parts, no ',' in the third) counts as 0, so any string gives a value.
std::int32_t time_string_to_ms(std::string_view time);

// One cue as the parser closed it: all that an output is made of. The views point into the
// parser that made the entry and are valid for as long as it lives.
struct SubtitleEntry {
    std::int32_t number;
    std::string_view start_time;  // as written in the time line
    std::string_view end_time;    // as written in the time line
    std::string_view text;        // the cue's text lines joined by one blank
    // Where those joining blanks are in `text`, ascending: they look like any other blank.
    const std::size_t* line_joins = nullptr;
    std::size_t line_join_count = 0;
};

// What a cue says, for callers that want to look at the spoken words. No output reads it, so
// the parser never works it out; it is derived from an entry's text on request.
struct CueDialogue {
    bool no_dialogue;          // dialogue is empty (or a lone blank)
    std::string dialogue;      // text without markup, parentheses and speaker labels
    std::int32_t speaker_count;
    std::vector<std::string> speakers;  // labels such as "JOHN" of "JOHN: hello"
    std::int32_t word_count;
    std::vector<std::string> words;     // dialogue split at blanks
};

CueDialogue cue_dialogue(std::string_view text);

}  // namespace modify_subs
