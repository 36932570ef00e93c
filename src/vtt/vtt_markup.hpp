// What a viewer does not read in a WebVTT cue text, for the plain-text mode.
#pragma once

#include <string_view>

#include "core/replacer.hpp"
#include "core/visible_text.hpp"

namespace modify_subs {

// A replacement's "&", "<" and ">" would be read as markup: they are written as references. A
// line feed stays one; the rewrite writes it with the cue's line end.
inline constexpr Spelling VTT_SPELLING{"\n", true};

// Reads a cue text (its lines joined by LF, see WebVttDocument::cue_text) as the W3C cue text
// parser does: every tag, "<" to the next ">" or the end of the text (start tags with classes
// and annotations, end tags, timestamps, and tags the parser drops for their unknown names),
// is invisible; "&amp;" "&lt;" "&gt;" "&nbsp;" "&lrm;" "&rlm;" and numeric references read as
// their characters, keeping their spelling. Any other "&" is text.
TextReading read_vtt_text(std::string_view stored, VisibleText& out);

}  // namespace modify_subs
