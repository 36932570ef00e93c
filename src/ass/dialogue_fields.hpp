// Where the Text field of an ASS/SSA Dialogue line begins.
#pragma once

#include <cstddef>
#include <string_view>

namespace modify_subs {

// The offset into `dialogue_fields` (the bytes after "Dialogue:") at which the Text field
// begins, or std::string_view::npos. Fields are not looked up by name: the Text field is the
// last one and may hold commas itself, so it begins after as many commas as `format_fields`
// (the bytes after the events section's "Format:") holds. Lines with fewer fields than that
// are tolerated rather than rejected (k: commas in the line, c: commas in the Format text):
//   k >= c                 -> just after the c-th comma
//   k == c - 1             -> the full length (an empty Text field)
//   k == c - 2             -> the full length, unless the text is empty or ends in a comma
//   otherwise, and c == 0  -> npos
// Never throws.
std::size_t dialogue_text_offset(std::string_view format_fields, std::string_view dialogue_fields);

// The same with the Format text's commas counted once (format_field_commas) for all the lines
// that follow it.
std::size_t format_field_commas(std::string_view format_fields);
std::size_t dialogue_text_offset(std::size_t format_commas, std::string_view dialogue_fields);

// The position of the Style field among the Format text's fields (names compared without the
// blanks around them, ignoring ASCII case), or 3 where the Format text names none: the place
// the standard formats give it.
std::size_t format_style_field(std::string_view format_fields);

// The style name a Dialogue line's field at `index` gives, as libass reads it: without the
// blanks around it and a leading "*". Empty when the line has fewer fields.
std::string_view dialogue_style_name(std::size_t index, std::string_view dialogue_fields);

}  // namespace modify_subs
