#include "vtt/vtt_reader.hpp"

#include <algorithm>
#include <utility>

#include "io/bytes.hpp"

namespace modify_subs {

namespace {

constexpr std::string_view ARROW = "-->";
constexpr std::string_view SIGNATURE = "WEBVTT";
constexpr std::string_view CR_LF = "\r\n";
constexpr std::string_view LF = "\n";
constexpr std::string_view CR = "\r";

// A line of the text: [begin, end) without its line end, which runs to `next`. The W3C parser
// turns CR LF and every other CR into LF before it reads anything, so each of the three ends a
// line here. `next == end` only for the last line when no line end follows it.
struct Line {
    std::size_t begin;
    std::size_t end;
    std::size_t next;

    bool ends_file() const { return next == end; }
};

// The next position of one byte at or after a point, remembered: a file whose lines all end in
// CR has no LF at all, and searching afresh from every line would read the rest of the file
// once per line.
class NextByte {
public:
    NextByte(std::string_view text, char byte) : text_(text), byte_(byte) {}

    std::size_t at_or_after(std::size_t position) {
        // No byte in [from_, found_): found_ answers for every position in between.
        if (from_ > position || position > found_) {
            from_ = position;
            found_ = std::min(text_.find(byte_, position), text_.size());
        }
        return found_;
    }

private:
    std::string_view text_;
    char byte_;
    std::size_t from_ = std::string_view::npos;
    std::size_t found_ = 0;
};

// The line end that starts at `at` as one of the literals, so a cue never points into a buffer.
std::string_view line_end_at(std::string_view text, std::size_t at) {
    if (text[at] == '\n') return LF;
    return at + 1 < text.size() && text[at + 1] == '\n' ? CR_LF : CR;
}

// The line end that ends just before `line_begin` (which is not the text's first line).
std::string_view line_end_before(std::string_view text, std::size_t line_begin) {
    if (text[line_begin - 1] == '\r') return CR;
    return line_begin >= 2 && text[line_begin - 2] == '\r' ? CR_LF : LF;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// ASCII whitespace as the W3C parser skips it; LF and CR never occur inside a line.
void skip_whitespace(std::string_view text, std::size_t& position) {
    while (position < text.size() &&
           (text[position] == ' ' || text[position] == '\t' || text[position] == '\f' ||
            text[position] == '\n' || text[position] == '\r')) {
        ++position;
    }
}

std::size_t collect_digits(std::string_view text, std::size_t& position) {
    std::size_t start = position;
    while (position < text.size() && is_ascii_digit(text[position])) ++position;
    return position - start;
}

bool skip_char(std::string_view text, std::size_t& position, char expected) {
    if (position >= text.size() || text[position] != expected) return false;
    ++position;
    return true;
}

int two_digit_value(std::string_view text, std::size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

}  // namespace

bool has_webvtt_signature(std::string_view text) {
    if (starts_with(text, UTF8_BYTE_ORDER_MARK)) text.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
    if (!starts_with(text, SIGNATURE)) return false;
    if (text.size() == SIGNATURE.size()) return true;
    char next = text[SIGNATURE.size()];
    return next == ' ' || next == '\t' || next == '\n' || next == '\r';
}

bool read_webvtt_timestamp(std::string_view text, std::size_t& position) {
    std::size_t p = position;
    const std::size_t first = p;
    if (p >= text.size() || !is_ascii_digit(text[p])) return false;
    // Hours need no fixed width; anything but two digits up to 59 in front can only be hours.
    const bool hours = collect_digits(text, p) != 2 || two_digit_value(text, first) > 59;
    if (!skip_char(text, p, ':')) return false;
    const std::size_t second = p;
    if (collect_digits(text, p) != 2) return false;
    int minutes = two_digit_value(text, second);
    int seconds = 0;
    if (hours || (p < text.size() && text[p] == ':')) {
        if (!skip_char(text, p, ':')) return false;
        const std::size_t third = p;
        if (collect_digits(text, p) != 2) return false;
        seconds = two_digit_value(text, third);
    } else {
        seconds = minutes;
        minutes = two_digit_value(text, first);
    }
    if (!skip_char(text, p, '.') || collect_digits(text, p) != 3) return false;
    if (minutes > 59 || seconds > 59) return false;
    position = p;
    return true;
}

bool is_webvtt_timing_line(std::string_view line) {
    std::size_t position = 0;
    skip_whitespace(line, position);
    if (!read_webvtt_timestamp(line, position)) return false;
    skip_whitespace(line, position);
    if (line.substr(position, ARROW.size()) != ARROW) return false;
    position += ARROW.size();
    skip_whitespace(line, position);
    // What follows the end time is the cue settings, which the parser reads without failing.
    return read_webvtt_timestamp(line, position);
}

namespace {

// A cue as the walk finds it: its payload's bytes and the line end a changed text is written with.
struct FoundCue {
    std::size_t payload_begin;
    std::size_t payload_end;
    std::string_view line_end;
};

// The W3C parser's walk over a text that has the signature: the signature line, the header,
// then block after block, each separated by empty lines.
class BlockWalk {
public:
    explicit BlockWalk(std::string_view text)
        : text_(text), next_lf_(text, '\n'), next_cr_(text, '\r') {}

    std::vector<FoundCue> cues() {
        // The signature line never starts a cue, whatever else it holds.
        std::size_t position =
            starts_with(text_, UTF8_BYTE_ORDER_MARK) ? UTF8_BYTE_ORDER_MARK.size() : 0;
        Line signature = line_at(position);
        if (signature.ends_file()) return std::move(cues_);
        position = signature.next;
        // The header: the lines after the signature up to an empty line, or up to a line
        // holding "-->", which the W3C parser leaves to start the first cue.
        if (position < text_.size()) {
            Line first = line_at(position);
            position = first.end == first.begin ? first.next : collect_block(position, true);
        }
        for (position = skip_empty_lines(position); position < text_.size();
             position = skip_empty_lines(position)) {
            position = collect_block(position, false);
        }
        return std::move(cues_);
    }

private:
    Line line_at(std::size_t begin) {
        std::size_t end = std::min(next_lf_.at_or_after(begin), next_cr_.at_or_after(begin));
        if (end == text_.size()) return Line{begin, end, end};
        std::size_t next = end + 1;
        if (text_[end] == '\r' && next < text_.size() && text_[next] == '\n') ++next;
        return Line{begin, end, next};
    }

    // "Collect a sequence of code points that are LF": the empty lines between blocks.
    std::size_t skip_empty_lines(std::size_t position) {
        while (position < text_.size()) {
            Line line = line_at(position);
            if (line.end != line.begin) break;
            position = line.next;
        }
        return position;
    }

    // "Collect a WebVTT block" from `position`; returns where the next block starts. A block is
    // a cue when its first line holds "-->", or its second does and its first does not (the
    // first is then the identifier), and that line parses as cue timings. A later line holding
    // "-->" ends the block and starts the next, so no payload line ever holds one. Every other
    // block (NOTE, STYLE, REGION, the header, a cue whose timings do not parse) is only stepped
    // over.
    std::size_t collect_block(std::size_t position, bool in_header) {
        std::size_t line_count = 0;
        bool seen_arrow = false;
        bool is_cue = false;
        Line timing{0, 0, 0};
        std::size_t payload_begin = std::string_view::npos;
        std::size_t payload_end = 0;
        for (;;) {
            Line line = line_at(position);
            ++line_count;
            std::string_view content = text_.substr(line.begin, line.end - line.begin);
            if (content.find(ARROW) != std::string_view::npos) {
                if (in_header || !(line_count == 1 || (line_count == 2 && !seen_arrow))) break;
                seen_arrow = true;
                is_cue = is_webvtt_timing_line(content);
                timing = line;
            } else if (content.empty()) {
                position = line.next;
                break;
            } else if (is_cue) {
                if (payload_begin == std::string_view::npos) payload_begin = line.begin;
                payload_end = line.end;
            }
            position = line.next;
            if (line.ends_file()) break;
        }
        if (is_cue) {
            if (payload_begin == std::string_view::npos) payload_begin = payload_end = timing.end;
            // The signature line comes before every timing line, so there is always a line end
            // before it.
            cues_.push_back(FoundCue{payload_begin, payload_end,
                                     timing.ends_file() ? line_end_before(text_, timing.begin)
                                                        : line_end_at(text_, timing.end)});
        }
        return position;
    }

    std::string_view text_;
    NextByte next_lf_;
    NextByte next_cr_;
    std::vector<FoundCue> cues_;
};

}  // namespace

std::optional<WebVttDocument> WebVttDocument::read(std::string text) {
    if (!has_webvtt_signature(text)) return std::nullopt;
    WebVttDocument document(std::move(text));
    for (const FoundCue& cue : BlockWalk(document.text_).cues()) {
        document.add_cue(cue.payload_begin, cue.payload_end, cue.line_end);
    }
    return std::optional<WebVttDocument>(std::move(document));
}

void WebVttDocument::add_cue(std::size_t payload_begin, std::size_t payload_end,
                             std::string_view line_end) {
    const std::string_view view = text_;
    WebVttCue cue;
    cue.text_begin = payload_begin;
    cue.text_end = payload_end;
    cue.line_end = line_end;
    std::string_view payload = view.substr(payload_begin, payload_end - payload_begin);
    if (payload.find('\r') != std::string_view::npos) {
        cue.joined_copy = true;
        cue.joined_begin = joined_.size();
        for (std::size_t i = 0; i < payload.size(); ++i) {
            if (payload[i] != '\r') {
                joined_.push_back(payload[i]);
            } else if (i + 1 >= payload.size() || payload[i + 1] != '\n') {
                joined_.push_back('\n');
            }
        }
        cue.joined_size = joined_.size() - cue.joined_begin;
    }
    cues_.push_back(cue);
}

std::string_view WebVttDocument::cue_text(const WebVttCue& cue) const {
    if (cue.joined_copy) return std::string_view(joined_).substr(cue.joined_begin, cue.joined_size);
    return std::string_view(text_).substr(cue.text_begin, cue.text_end - cue.text_begin);
}

std::vector<std::string_view> webvtt_cue_texts(const WebVttDocument& document) {
    std::vector<std::string_view> texts;
    texts.reserve(document.cues().size());
    for (const WebVttCue& cue : document.cues()) texts.push_back(document.cue_text(cue));
    return texts;
}

}  // namespace modify_subs
