// WebVTT files read as a browser reads them: the W3C parser's block rules decide which blocks
// are cues, and each cue's text is found where it lies in the file, so a rewrite can change it
// and copy every other byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace modify_subs {

// One cue of a WebVTT file. Its text is its payload: the lines after its timing line, up to an
// empty line, the end of the file or a line holding "-->".
struct WebVttCue {
    // The payload's bytes in the document's text, from the first payload line to the end of the
    // last one (its line end not included). A cue without payload lines has the empty place at
    // the end of its timing line (before the timing line's line end).
    std::size_t text_begin = 0;
    std::size_t text_end = 0;
    // The line end that ended the timing line (the one before it when the timing line ends the
    // file): "\n", "\r\n" or "\r", a literal, never dangling. A changed text is written with it.
    std::string_view line_end;
    // Where cue_text finds the payload lines joined by LF: in the document's text when the
    // payload has only LF line ends (most files), otherwise in its copy of the joined lines.
    bool joined_copy = false;
    std::size_t joined_begin = 0;
    std::size_t joined_size = 0;
};

// A decoded WebVTT file and its cues in file order. The cues are found once; the document owns
// every byte they refer to, so it may be moved freely.
class WebVttDocument {
public:
    // `text` read by the W3C WebVTT parser's rules; nullopt when it lacks the signature (see
    // has_webvtt_signature).
    static std::optional<WebVttDocument> read(std::string text);

    const std::string& text() const { return text_; }
    const std::vector<WebVttCue>& cues() const { return cues_; }

    // The cue's payload lines joined by LF, as written: tags and character references stay.
    std::string_view cue_text(const WebVttCue& cue) const;

private:
    explicit WebVttDocument(std::string text) : text_(std::move(text)) {}
    void add_cue(std::size_t payload_begin, std::size_t payload_end, std::string_view line_end);

    std::string text_;
    std::vector<WebVttCue> cues_;
    std::string joined_;  // the texts of the cues whose payload has a CR, each joined by LF
};

// The texts of the document's cues, in order (cue_text of each).
std::vector<std::string_view> webvtt_cue_texts(const WebVttDocument& document);

// --- The pieces, exposed for their tests ------------------------------------------------------

// The W3C parser's signature check: after an optional UTF-8 byte-order mark, "WEBVTT" followed
// by the end of the text, a line end (LF or CR), a space or a tab.
bool has_webvtt_signature(std::string_view text);

// Whether `line` (without its line end) is a timing line as "collect WebVTT cue timings and
// settings" reads it: whitespace, a timestamp, whitespace, "-->", whitespace, a timestamp,
// then anything (the settings, whose parsing never fails).
bool is_webvtt_timing_line(std::string_view line);

// Whether `text` starting at `position` holds a timestamp as "collect a WebVTT timestamp" reads
// it: [hours:]mm:ss.ttt, minutes and seconds two digits each and at most 59, the fraction three
// digits, hours any number of digits (a first field that is not two digits, or is over 59, is
// hours). `position` is moved past it when it does.
bool read_webvtt_timestamp(std::string_view text, std::size_t& position);

}  // namespace modify_subs
