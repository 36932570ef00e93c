#include "vtt/vtt_rewrite.hpp"

namespace modify_subs {

namespace {

constexpr std::string_view ARROW = "-->";
constexpr std::string_view ESCAPED_ARROW = "--&gt;";

// A line holds no arrow once each is escaped: the escape ends in ';', and no '>' is left that
// two dashes could precede.
void append_escaped_line(std::string& out, std::string_view line) {
    for (std::size_t arrow; (arrow = line.find(ARROW)) != std::string_view::npos;
         line.remove_prefix(arrow + ARROW.size())) {
        out.append(line.substr(0, arrow)).append(ESCAPED_ARROW);
    }
    out.append(line);
}

}  // namespace

void append_cue_text(std::string& out, std::string_view text, std::string_view line_end) {
    bool first = true;
    while (!text.empty()) {
        std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        if (end == std::string_view::npos) {
            text = std::string_view();
        } else {
            bool cr_lf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
            text.remove_prefix(end + (cr_lf ? 2 : 1));
        }
        if (line.empty()) continue;
        if (!first) out.append(line_end);
        first = false;
        append_escaped_line(out, line);
    }
}

void WebVttRewrite::next_cue(std::string_view replaced) {
    const WebVttCue& cue = document_.cues()[next_++];
    std::string_view original = document_.cue_text(cue);
    if (replaced == original) return;
    const std::string& text = document_.text();
    if (!changed_) {
        // The rewrite is the input with some texts replaced: about its size.
        output_.reserve(text.size() + text.size() / 16 + 64);
        changed_ = true;
    }
    output_.append(text, copied_, cue.text_begin - copied_);
    copied_ = cue.text_end;
    std::size_t start = output_.size();
    append_cue_text(output_, replaced, cue.line_end);
    // A cue without payload has its place at the end of its timing line: a text written there
    // goes on a line of its own.
    if (original.empty() && output_.size() > start) output_.insert(start, cue.line_end);
}

std::string WebVttRewrite::finish() {
    const std::string& text = document_.text();
    output_.append(text, copied_, std::string::npos);
    copied_ = text.size();
    return std::move(output_);
}

}  // namespace modify_subs
