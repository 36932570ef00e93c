// The WebVTT rewrite: the decoded file with the changed cue texts written in and every other
// byte copied as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vtt/vtt_reader.hpp"

namespace modify_subs {

// Appends `text` as one cue's payload: its lines (split at LF, CR LF and CR, as the W3C parser
// splits them) without the empty ones, each "-->" in them written as "--&gt;", joined by
// `line_end`. An empty line would end the cue and a line holding "-->" would start a new block,
// so no replacement value can split a cue or make one.
void append_cue_text(std::string& out, std::string_view text, std::string_view line_end);

// Gathers the replaced texts of a document's cues, in file order, and builds the rewrite from
// them. Nothing is copied until a text differs from its cue's, so a file that no key changes
// costs no copy.
class WebVttRewrite {
public:
    explicit WebVttRewrite(const WebVttDocument& document) : document_(document) {}

    // The replaced text of the document's next cue. A text equal to the cue's own leaves the
    // cue as read (its line ends included); another one is written by append_cue_text with the
    // line end of the cue's timing line.
    void next_cue(std::string_view replaced);

    // Whether a text given so far differs from its cue's.
    bool changed() const { return changed_; }

    // The document's text with every changed text written in, once every cue had its text.
    std::string finish();

private:
    const WebVttDocument& document_;
    std::size_t next_ = 0;    // the cue next_cue is given the text of
    std::size_t copied_ = 0;  // the document's bytes before this are in output_
    bool changed_ = false;
    std::string output_;
};

}  // namespace modify_subs
