#include "srt/srt_parser.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

#include "core/bytes.hpp"

namespace modify_subs {

namespace {

constexpr std::string_view ARROW = "-->";
constexpr std::int32_t LARGEST_CUE_NUMBER = std::numeric_limits<std::int32_t>::max();

// A line that holds the arrow anywhere is taken as a time line, wherever it stands in the cue.
bool is_time_line(std::string_view line) { return line.find(ARROW) != std::string_view::npos; }

// The same test for a line whose CR bytes are still in it: they are dropped before a line is
// read, so "--\r>" is an arrow too.
bool is_time_line_with_cr(std::string_view line) {
    if (line.find('\r') == std::string_view::npos) return is_time_line(line);
    size_t matched = 0;  // bytes of the arrow met so far, CRs skipped
    for (char c : line) {
        if (c == '\r') continue;
        if (c == '-') {
            matched = matched < 2 ? matched + 1 : 2;
        } else if (c == '>' && matched == 2) {
            return true;
        } else {
            matched = 0;
        }
    }
    return false;
}

// Digits alone, blanks or tabs around them allowed: what a cue number looks like when it is
// not the first line after an empty one.
bool is_cue_number_line(std::string_view line) {
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    size_t last = line.find_last_not_of(" \t");
    for (size_t i = first; i <= last; ++i) {
        if (line[i] < '0' || line[i] > '9') return false;
    }
    return true;
}

// The first run of bytes other than the blank, or nothing.
std::string_view first_field(std::string_view text) {
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::string_view();
    text.remove_prefix(start);
    return text.substr(0, text.find(' '));
}

// The line up to its LF, without the LF; the whole rest when there is none.
std::string_view line_at(std::string_view input) { return input.substr(0, input.find('\n')); }

}  // namespace

SubRipParser::SubRipParser(std::istream& in) { SubRipParser::parse_file(in); }

SubRipParser::SubRipParser(std::string_view text) { parse_text(text); }

void SubRipParser::parse_file(std::istream& in) {
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    parse_text(text);
}

void SubRipParser::parse_text(std::string_view input) {
    entries_.clear();
    storage_.clear();
    // Where a closed cue's pieces lie in storage_, which may still move while the parse grows it.
    struct Span {
        std::size_t at;
        std::size_t size;
    };
    struct ClosedCue {
        std::int32_t number;
        Span start_time;
        Span end_time;
        Span text;
    };
    std::vector<ClosedCue> closed;
    // Every byte of a cue's text or times comes from a line of its own: about the input's size.
    storage_.reserve(input.size());

    std::int32_t number = 0;
    std::string start_time;
    std::string end_time;
    std::string text;
    // Lines read since the cue started; 0 while no cue is open.
    size_t cue_state = 0;
    bool cue_has_time_line = false;

    // Only a cue started since the last close makes an entry: a run of empty lines between two
    // cues, common in real files, closes nothing a second time. The times stay for the next
    // cue, which may have no time line of its own.
    auto keep = [&](const std::string& piece) {
        Span span{storage_.size(), piece.size()};
        storage_.append(piece);
        return span;
    };
    auto close_cue = [&] {
        if (cue_state == 0) return;
        closed.push_back({number, keep(start_time), keep(end_time), keep(text)});
        text.clear();
    };
    auto start_cue = [&](std::int32_t cue_number) {
        number = cue_number;
        cue_state = 1;
        cue_has_time_line = false;
    };
    // Fields are runs of bytes other than the blank, so extra blanks around the arrow, blanks
    // in front of the line and an arrow with no blanks at all still give both times.
    auto read_time_line = [&](std::string_view line) {
        size_t arrow = line.find(ARROW);
        start_time.assign(first_field(line.substr(0, arrow)));
        end_time.assign(first_field(line.substr(arrow + ARROW.size())));
        cue_has_time_line = true;
        ++cue_state;
    };

    std::string without_cr;  // a line that holds CR bytes, without them
    bool first_line = true;
    while (!input.empty()) {
        // Only the last line can end at the end of the input without a line end.
        size_t lf = input.find('\n');
        bool last_line_without_end = lf == std::string_view::npos;
        std::string_view line = input.substr(0, lf);
        input.remove_prefix(last_line_without_end ? input.size() : lf + 1);
        if (first_line && starts_with(line, UTF8_BYTE_ORDER_MARK)) {
            line.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
        }
        first_line = false;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a CR LF line end
        if (line.find('\r') != std::string_view::npos) {
            without_cr.assign(line.begin(), line.end());
            without_cr.erase(std::remove(without_cr.begin(), without_cr.end(), '\r'), without_cr.end());
            line = without_cr;
        }

        if (line.empty()) {
            close_cue();
            cue_state = 0;
        } else if (cue_state == 0 && is_time_line(line)) {
            // Several tools write no cue numbers at all: the time line starts the cue, which
            // takes the number after the previous one.
            start_cue(number < LARGEST_CUE_NUMBER ? number + 1 : number);
            read_time_line(line);
        } else if (cue_state == 0) {
            start_cue(read_decimal_number(line));
            continue;  // a number line is never the end of a cue
        } else if (cue_has_time_line && !last_line_without_end && is_cue_number_line(line) &&
                   is_time_line_with_cr(line_at(input))) {
            // The empty line between two cues is missing: a number followed by a time line
            // starts the next cue rather than becoming text of this one.
            close_cue();
            start_cue(read_decimal_number(line));
            continue;
        } else if (is_time_line(line)) {
            read_time_line(line);
        } else {
            if (!text.empty()) text.push_back(' ');
            text.append(line);
            ++cue_state;
        }

        if (last_line_without_end) close_cue();
    }

    const std::string_view stored = storage_;
    auto view = [stored](Span span) { return stored.substr(span.at, span.size); };
    entries_.reserve(closed.size());
    for (const ClosedCue& cue : closed) {
        entries_.push_back({cue.number, view(cue.start_time), view(cue.end_time), view(cue.text)});
    }
}

std::vector<const SubtitleEntry*> SubRipParser::entry_list() const {
    std::vector<const SubtitleEntry*> list;
    list.reserve(entries_.size());
    for (const SubtitleEntry& entry : entries_) list.push_back(&entry);
    return list;
}

SubtitleParserMaker::SubtitleParserMaker(std::string cleaned_text) {
    cleaned_.size = cleaned_text.size();
    cleaned_.bytes = std::move(cleaned_text);
}

SubtitleParserMaker::SubtitleParserMaker(CleanedSubRip cleaned) : cleaned_(std::move(cleaned)) {}

std::unique_ptr<SubRipParser> SubtitleParserMaker::make_parser() const {
    return std::make_unique<SubRipParser>(cleaned_.text());
}

}  // namespace modify_subs
