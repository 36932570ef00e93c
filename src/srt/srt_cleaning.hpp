// The first step of both SubRip pipelines: the user's file without its surrounding empty lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/text_encoding.hpp"

namespace modify_subs {

// The lines of `text`, without their line ends. A line ends at LF, and a CR right before that
// LF belongs to the line end; any other CR stays in its line. A line end at the very end adds
// no empty last line, and an empty text has no lines.
std::string clean_srt_text(std::string_view text);

// The SubRip file at `path`, decoded to UTF-8 (see decode_subtitle_bytes) and cleaned for the
// parser, with the encoding the rewrite must write back in. Cleaned: the lines of length 0 at
// its start and at its end dropped, the remaining lines joined by LF with none after the last
// one, every other byte (a UTF-8 byte-order mark included) untouched. The copy lives only in the returned string, so
// two calls never share or leave behind a file. When the file cannot be read, says so on
// standard error and returns nullopt.
std::optional<DecodedText> clean_srt_file(const std::string& path);

}  // namespace modify_subs
