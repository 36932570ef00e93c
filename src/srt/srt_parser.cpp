#include "srt/srt_parser.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/bytes.hpp"

namespace modify_subs {

namespace {

// A line that holds the arrow anywhere is taken as a time line, wherever it stands in the cue.
bool is_time_line(std::string_view line) {
    return line.size() >= 3 && line.find("-->") != std::string_view::npos;
}

}  // namespace

SubRipParser::SubRipParser(std::istream& in) { SubRipParser::parse_file(in); }

SubRipParser::SubRipParser(std::string_view text) { parse_text(text); }

void SubRipParser::parse_file(std::istream& in) {
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    parse_text(text);
}

void SubRipParser::parse_text(std::string_view input) {
    entries_.clear();
    std::int32_t number = 0;
    std::string start_time;
    std::string end_time;
    std::string text;
    // Lines read since the cue's number line; 0 while no cue is open.
    size_t cue_state = 0;

    // Only a cue with a number line read since the last close makes an entry: a run of empty
    // lines between two cues, common in real files, closes nothing a second time. The text
    // moves into the entry: every close is followed by a fresh cue or by the end.
    auto close_cue = [&] {
        if (cue_state == 0) return;
        entries_.push_back(
            std::make_unique<const SubtitleEntry>(number, start_time, end_time, std::move(text)));
        text.clear();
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
        if (line.find('\r') != std::string_view::npos) {
            without_cr.assign(line.begin(), line.end());
            without_cr.erase(std::remove(without_cr.begin(), without_cr.end(), '\r'), without_cr.end());
            line = without_cr;
        }

        if (line.empty()) {
            close_cue();
            cue_state = 0;
        } else if (cue_state == 0) {
            number = read_decimal_number(line);
            cue_state = 1;
            continue;  // a number line is never the end of a cue
        } else if (is_time_line(line)) {
            // A non-empty line has a first field; a third one only when the arrow stands
            // between blanks, and without it the cue has no end time to speak of.
            size_t first_blank = line.find(' ');
            start_time.assign(line.substr(0, first_blank));
            end_time.clear();
            if (first_blank != std::string_view::npos) {
                size_t second_blank = line.find(' ', first_blank + 1);
                if (second_blank != std::string_view::npos && second_blank + 1 < line.size()) {
                    std::string_view rest = line.substr(second_blank + 1);
                    end_time.assign(rest.substr(0, rest.find(' ')));
                }
            }
            ++cue_state;
        } else {
            if (!text.empty()) text.push_back(' ');
            text.append(line);
            ++cue_state;
        }

        if (last_line_without_end) close_cue();
    }
}

std::vector<const SubtitleEntry*> SubRipParser::entry_list() const {
    std::vector<const SubtitleEntry*> list;
    list.reserve(entries_.size());
    for (const auto& entry : entries_) list.push_back(entry.get());
    return list;
}

SubtitleParserMaker::SubtitleParserMaker(std::string cleaned_text)
    : cleaned_text_(std::move(cleaned_text)) {}

std::unique_ptr<SubRipParser> SubtitleParserMaker::make_parser() const {
    return std::make_unique<SubRipParser>(std::string_view(cleaned_text_));
}

}  // namespace modify_subs
