// What a viewer does not read in an ASS/SSA text field, for the plain-text mode.
#pragma once

#include <string_view>

#include "core/replacer.hpp"
#include "core/visible_text.hpp"

namespace modify_subs {

// A line feed a replacement brings is written as ASS's hard line break.
inline constexpr Spelling ASS_SPELLING{"\\N", false};

// Reads a Text field as libass shows it: an override block, "{" to the next "}", is invisible
// (a "{" without a "}" after it is text); "\N" and "\n" read as a line feed and "\h" as U+00A0,
// each keeping its spelling. A text holding a karaoke tag is left alone: its words are sung
// lyrics, written to be read as they are.
TextReading read_ass_text(std::string_view stored, VisibleText& out);

// Whether an override block of `stored` holds a karaoke tag: "\k", "\K", "\kf" or "\ko"
// followed by a digit.
bool has_karaoke_tag(std::string_view stored);

}  // namespace modify_subs
