// What a viewer does not read in a SubRip cue text, for the plain-text mode.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/replacer.hpp"
#include "core/visible_text.hpp"
#include "srt/subtitle_entry.hpp"

namespace modify_subs {

// Reads a cue's text (its lines joined by a blank, see SubtitleEntry) as players show it: the
// tags <b> <i> <u> <s> <font ...> and their end tags, in any case, and "{...}" blocks (the ASS
// position tags many files carry, "{\an8}") are invisible; a "<" that opens none of them is text.
// Each joining blank reads as a line feed stored as `join_stored`. With `after_joins` (one per
// join), the entry for each join is markup right after it.
TextReading read_srt_text(const SubtitleEntry& entry, std::string_view join_stored,
                          VisibleText& out,
                          const std::vector<std::string_view>* after_joins = nullptr);

// The length of the tag at the start of `text` (which starts with "<"), or 0 when it opens
// none of the tags above.
std::size_t srt_tag_length(std::string_view text);

}  // namespace modify_subs
