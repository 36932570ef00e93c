#include "srt/srt_parser.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

#include "io/bytes.hpp"

namespace modify_subs {

namespace {

constexpr std::string_view ARROW = "-->";
constexpr std::int32_t LARGEST_CUE_NUMBER = std::numeric_limits<std::int32_t>::max();

// Where the first arrow of `line` starts, or npos. Found from its '>', which few text lines
// hold, so most lines cost one memchr.
size_t find_arrow(std::string_view line) {
    for (size_t at = line.find('>', 2); at != std::string_view::npos; at = line.find('>', at + 1)) {
        if (line[at - 1] == '-' && line[at - 2] == '-') return at - 2;
    }
    return std::string_view::npos;
}

// A line that holds the arrow anywhere is taken as a time line, wherever it stands in the cue.
bool is_time_line(std::string_view line) { return find_arrow(line) != std::string_view::npos; }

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
    // Text lines nearly always fail at their first byte.
    if (line.empty() || !((line[0] >= '0' && line[0] <= '9') || line[0] == ' ' || line[0] == '\t')) {
        return false;
    }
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

// The line up to its separator, without it; the whole rest when there is none.
std::string_view line_at(std::string_view input, char line_separator) {
    return input.substr(0, input.find(line_separator));
}

}  // namespace

SubRipParser::SubRipParser(std::istream& in) { SubRipParser::parse_file(in); }

SubRipParser::SubRipParser(std::string_view text, char line_separator) {
    parse_text(text, line_separator);
}

void SubRipParser::parse_file(std::istream& in) {
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    parse_text(text, '\n');
}

void SubRipParser::parse_text(std::string_view input, char line_separator) {
    entries_.clear();
    layouts_.clear();
    text_lines_.clear();
    texts_.clear();
    line_joins_.clear();
    times_.clear();
    // Where a closed cue's pieces lie in texts_ and times_, which may still move while the
    // parse grows them.
    struct Span {
        std::size_t at;
        std::size_t size;
    };
    struct ClosedCue {
        std::int32_t number;
        Span start_time;  // in times_
        Span end_time;    // in times_
        Span text;        // in texts_
        Span joins;       // in line_joins_
    };
    std::vector<ClosedCue> closed;
    // Every byte of a text or a time comes from a line of its own: neither outgrows the input.
    texts_.reserve(input.size());
    times_.reserve(input.size());

    const char* const input_start = input.data();
    const bool lf_lines = line_separator == '\n';
    std::int32_t number = 0;
    Span start_time{0, 0};
    Span end_time{0, 0};
    // The open cue's text is the end of texts_, from text_start on: only text lines are
    // appended there while a cue is open.
    std::size_t text_start = 0;
    std::size_t joins_start = 0;  // the open cue's joins are line_joins_ from here on
    // Lines read since the cue started; 0 while no cue is open.
    size_t cue_state = 0;
    bool cue_has_time_line = false;
    // The open cue's layout, kept up to date line by line.
    CueLayout layout;
    // The line end of the last line that had one, for a cue whose only line has none.
    std::string_view last_line_end = lf_lines ? "\n" : "\r";
    std::string_view line_end;  // of the line being read; empty for a last line without one

    // Only a cue started since the last close makes an entry: a run of empty lines between two
    // cues, common in real files, closes nothing a second time. The times stay for the next
    // cue, which may have no time line of its own.
    auto close_cue = [&] {
        if (cue_state == 0) return;
        closed.push_back({number, start_time, end_time, Span{text_start, texts_.size() - text_start},
                          Span{joins_start, line_joins_.size() - joins_start}});
        layouts_.push_back(layout);
    };
    auto start_cue = [&](std::int32_t cue_number) {
        number = cue_number;
        cue_state = 1;
        cue_has_time_line = false;
        text_start = texts_.size();
        joins_start = line_joins_.size();
        // The cue's own line end is its first line's.
        layout = CueLayout{text_lines_.size(), 0, 0, line_end.empty() ? last_line_end : line_end};
    };
    // Fields are runs of bytes other than the blank, so extra blanks around the arrow, blanks
    // in front of the line and an arrow with no blanks at all still give both times.
    auto keep_time = [&](std::string_view time) {
        Span span{times_.size(), time.size()};
        times_.append(time);
        return span;
    };
    auto read_time_line = [&](std::string_view line, size_t arrow) {
        start_time = keep_time(first_field(line.substr(0, arrow)));
        end_time = keep_time(first_field(line.substr(arrow + ARROW.size())));
        cue_has_time_line = true;
        ++cue_state;
    };

    std::string without_cr;  // a line that holds CR bytes, without them
    // Most files have no CR at all (or only those of CR LF): one scan spares a search per line.
    const bool any_cr = lf_lines && input.find('\r') != std::string_view::npos;
    bool first_line = true;
    // Where the line before ends, without its line end.
    std::size_t previous_line_end = 0;
    while (!input.empty()) {
        // Only the last line can end at the end of the input without a line end.
        size_t lf = input.find(line_separator);
        bool last_line_without_end = lf == std::string_view::npos;
        std::string_view line = input.substr(0, lf);
        input.remove_prefix(last_line_without_end ? input.size() : lf + 1);
        const std::size_t line_begin = static_cast<std::size_t>(line.data() - input_start);
        line_end = std::string_view();
        if (first_line && starts_with(line, UTF8_BYTE_ORDER_MARK)) {
            line.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
        }
        first_line = false;
        if (any_cr && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);  // a CR LF line end
            if (!last_line_without_end) line_end = "\r\n";
        }
        if (!last_line_without_end && line_end.empty()) line_end = lf_lines ? "\n" : "\r";
        // The line's own bytes, without its line end.
        const std::size_t line_stop = static_cast<std::size_t>(input.data() - input_start) - line_end.size();
        if (any_cr && line.find('\r') != std::string_view::npos) {
            without_cr.assign(line.begin(), line.end());
            without_cr.erase(std::remove(without_cr.begin(), without_cr.end(), '\r'), without_cr.end());
            line = without_cr;
        }
        const std::size_t line_before = previous_line_end;
        previous_line_end = line_stop;

        if (line.empty()) {
            close_cue();
            cue_state = 0;
        } else {
            // Where the line's arrow is, if it is a time line: looked for once a line.
            const size_t arrow = find_arrow(line);
            if (cue_state == 0 && arrow != std::string_view::npos) {
                // Several tools write no cue numbers at all: the time line starts the cue, which
                // takes the number after the previous one.
                start_cue(number < LARGEST_CUE_NUMBER ? number + 1 : number);
                read_time_line(line, arrow);
            } else if (cue_state == 0) {
                start_cue(read_decimal_number(line));
            } else if (cue_has_time_line && !last_line_without_end && is_cue_number_line(line) &&
                       is_time_line_with_cr(line_at(input, line_separator))) {
                // The empty line between two cues is missing: a number followed by a time line
                // starts the next cue rather than becoming text of this one.
                close_cue();
                start_cue(read_decimal_number(line));
            } else if (arrow != std::string_view::npos) {
                read_time_line(line, arrow);
            } else {
                if (texts_.size() > text_start) {
                    line_joins_.push_back(texts_.size() - text_start);
                    texts_.push_back(' ');
                }
                texts_.append(line);
                if (layout.line_count++ == 0) layout.before_text = line_before;
                text_lines_.push_back(TextLine{line_begin, line_stop, line.size()});
                ++cue_state;
            }
            if (layout.line_count == 0) layout.before_text = line_stop;
            // A number line is never the end of a cue.
            if (last_line_without_end && cue_state > 1) close_cue();
        }
        if (!line_end.empty()) last_line_end = line_end;
    }

    const std::string_view texts = texts_;
    const std::string_view times = times_;
    entries_.reserve(closed.size());
    for (const ClosedCue& cue : closed) {
        entries_.push_back({cue.number, times.substr(cue.start_time.at, cue.start_time.size),
                            times.substr(cue.end_time.at, cue.end_time.size),
                            texts.substr(cue.text.at, cue.text.size),
                            line_joins_.data() + cue.joins.at, cue.joins.size});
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
    cleaned_.line_separator = '\n';
}

SubtitleParserMaker::SubtitleParserMaker(CleanedSubRip cleaned) : cleaned_(std::move(cleaned)) {}

std::unique_ptr<SubRipParser> SubtitleParserMaker::make_parser() const {
    return std::make_unique<SubRipParser>(cleaned_.text(), cleaned_.line_separator);
}

}  // namespace modify_subs
