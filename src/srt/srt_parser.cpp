#include "srt/srt_parser.hpp"

#include <algorithm>
#include <cstdint>
#include <streambuf>

#include "core/bytes.hpp"

namespace modify_subs {

namespace {

// A read-only stream buffer over bytes the caller keeps alive, so the parser reads the
// cleaned text where it lies instead of from a copy.
class ByteViewBuffer : public std::streambuf {
public:
    explicit ByteViewBuffer(std::string_view bytes) {
        // The get area is only ever read; streambuf just wants non-const pointers.
        char* begin = const_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }
};

// A line that holds the arrow anywhere is taken as a time line, wherever it stands in the cue.
bool is_time_line(std::string_view line) {
    return line.size() >= 3 && line.find("-->") != std::string_view::npos;
}

}  // namespace

SubRipParser::SubRipParser(std::istream& in) { SubRipParser::parse_file(in); }

void SubRipParser::parse_file(std::istream& in) {
    entries_.clear();
    std::int32_t number = 0;
    std::string start_time;
    std::string end_time;
    std::string text;
    // Lines read since the cue's number line; 0 while no cue is open.
    size_t cue_state = 0;

    // Only a cue with a number line read since the last close makes an entry: a run of empty
    // lines between two cues, common in real files, closes nothing a second time.
    auto close_cue = [&] {
        if (cue_state == 0) return;
        entries_.push_back(std::make_unique<const SubtitleEntry>(number, start_time, end_time, text));
    };

    std::string line;
    bool first_line = true;
    while (std::getline(in, line)) {
        // getline stops at the end of the input without a line end only on the last line.
        bool last_line_without_end = in.eof();
        if (first_line && starts_with(line, UTF8_BYTE_ORDER_MARK)) {
            line.erase(0, UTF8_BYTE_ORDER_MARK.size());
        }
        first_line = false;
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());

        if (line.empty()) {
            close_cue();
            text.clear();
            cue_state = 0;
        } else if (cue_state == 0) {
            number = read_decimal_number(line);
            cue_state = 1;
            continue;  // a number line is never the end of a cue
        } else if (is_time_line(line)) {
            std::vector<std::string> fields = split_string(line, ' ');
            // A non-empty line has a first field; a third one only when the arrow stands
            // between blanks, and without it the cue has no end time to speak of.
            start_time = fields.empty() ? std::string() : fields[0];
            end_time = fields.size() > 2 ? fields[2] : std::string();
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
    ByteViewBuffer buffer(cleaned_text_);
    std::istream in(&buffer);
    return std::make_unique<SubRipParser>(in);
}

}  // namespace modify_subs
