// The first step of both SubRip pipelines: the user's file without its surrounding empty lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "io/text_encoding.hpp"

namespace modify_subs {

// The lines of `text` joined by LF, without the lines of length 0 at its start and at its end,
// and no LF after the last line. A line ends at LF, and a CR right before that LF belongs to
// the line end; any other CR stays in its line. A text with no LF at all but with CR (old Mac
// files) has CR as its line end instead. A line end at the very end adds no empty last line,
// and an empty text has no lines. Every other byte (a byte-order mark included) is untouched.
std::string clean_srt_text(std::string_view text);

// The line end a rewrite of `text` is written with: CR LF when the first line end of `text` is
// CR LF, so a file made on Windows stays a Windows file; LF otherwise.
std::string_view srt_line_end(std::string_view text);

// A SubRip text ready for the parser, found in place: the lines of clean_srt_text, read where
// they lie in the decoded file rather than copied out of it, so a rewrite can copy every byte
// around the texts it changes. The CR of each CR LF inside the text is still there; the parser
// drops every CR of a line anyway, so it reads the same cues. A file whose only line ends are
// CR is read with CR as its line separator.
struct CleanedSubRip {
    std::string bytes;           // the decoded file
    std::size_t begin = 0;       // the text is bytes[begin, begin + size)
    std::size_t size = 0;
    TextEncoding encoding;       // the encoding the rewrite writes back in
    std::string_view line_end;   // srt_line_end of the decoded file; a literal, never dangling
    char line_separator = '\n';  // '\r' for a file of old Mac line ends
    // The file's own bytes when decoding changed them (see clean_srt_input), for a rewrite that
    // changes nothing.
    std::optional<std::string> undecoded;

    std::string_view text() const { return std::string_view(bytes).substr(begin, size); }
    // The bytes of the file as it was read.
    std::string_view file_bytes() const { return undecoded ? *undecoded : bytes; }
};

// `decoded` without the lines of length 0 at its start and at its end (by clean_srt_text's
// rules), kept in place.
CleanedSubRip clean_srt_bytes(std::string decoded, TextEncoding encoding = TextEncoding());

// A SubRip file's bytes, decoded to UTF-8 (see decode_subtitle_bytes) and cleaned for the
// parser. The text lives only in the returned value, so two calls never share or leave behind
// a file. With `keep_file_bytes`, input that decoding changes (UTF-16/32, a code page) keeps its
// own bytes in `undecoded` too.
CleanedSubRip clean_srt_input(std::string bytes, bool keep_file_bytes = false);

}  // namespace modify_subs
