// The SubRip parser: a cleaned SubRip text in, its cues as SubtitleEntry records out.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "srt/srt_cleaning.hpp"
#include "srt/subtitle_entry.hpp"

namespace modify_subs {

class SubtitleParser {
public:
    SubtitleParser() = default;
    SubtitleParser(const SubtitleParser&) = delete;
    SubtitleParser& operator=(const SubtitleParser&) = delete;
    virtual ~SubtitleParser() = default;

    // Reads every cue of `in` into the parser's entries, replacing any read before.
    virtual void parse_file(std::istream& in) = 0;
    // The entries in file order. The parser keeps owning them and the bytes they view: the
    // pointers are valid for as long as the parser lives.
    virtual std::vector<const SubtitleEntry*> entry_list() const = 0;
};

// Where one text line of a cue lies in the text the parser read: [begin, end), without its line
// end (the CR of a CR LF included) and with any other CR still in it; `text_size` is what it
// adds to the entry's text, CRs left out.
struct TextLine {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t text_size = 0;
};

// Where one cue's text lines lie, so a rewrite can replace them and copy every other byte.
struct CueLayout {
    std::size_t first_line = 0;  // in SubRipParser::text_lines()
    std::size_t line_count = 0;
    // With text lines: where the line end before the first of them starts. Without: the end of
    // the cue's last line, where a text would be written.
    std::size_t before_text = 0;
    // The line end of the cue's first line ("\n", "\r\n" or "\r"; a literal): a text written
    // into the cue has its lines joined by it. For a cue that is one line at the very end, the
    // line end before it.
    std::string_view line_end;
};

// Parses the text it is built with at once, so it is never seen unparsed.
//
// The parse is one forward pass and tolerates anything. A cue starts at a number line, or at a
// time line where a number line was due (numbered one more than the cue before it); a line
// holding "-->" anywhere in a cue is its time line, however late it comes; every other line is
// text. An empty line closes the cue started since the last close, and the end of the input
// closes the last one when no line end follows its last line. Once a cue has its time line, a
// line of digits followed directly by a time line closes it too and starts the next cue, so a
// missing empty line between two cues loses nothing. The times are the first blank-separated
// field before the first "-->" and the first one after it.
class SubRipParser : public SubtitleParser {
public:
    explicit SubRipParser(std::istream& in);
    // The same for bytes already in memory, read where they lie. With `line_separator` '\r',
    // lines end at CR alone (a file of old Mac line ends, which then holds no LF).
    explicit SubRipParser(std::string_view text, char line_separator = '\n');

    void parse_file(std::istream& in) override;
    std::vector<const SubtitleEntry*> entry_list() const override;

    // For the entries in order, where their text lines lie in the text read.
    const std::vector<CueLayout>& layouts() const { return layouts_; }
    const std::vector<TextLine>& text_lines() const { return text_lines_; }

private:
    void parse_text(std::string_view text, char line_separator);

    // The texts and the times of every entry, one after another: two buffers for the whole
    // file rather than three strings per cue.
    std::string texts_;
    std::string times_;
    std::vector<std::size_t> line_joins_;  // every entry's, one after another
    std::vector<SubtitleEntry> entries_;
    std::vector<CueLayout> layouts_;
    std::vector<TextLine> text_lines_;
};

// Makes the parser for one cleaned SubRip text, which it keeps.
class SubtitleParserMaker {
public:
    explicit SubtitleParserMaker(std::string cleaned_text);
    // The text clean_srt_input found, kept where it lies in the decoded file.
    explicit SubtitleParserMaker(CleanedSubRip cleaned);

    // A new parser, already parsed, owned by the caller.
    std::unique_ptr<SubRipParser> make_parser() const;

private:
    CleanedSubRip cleaned_;
};

}  // namespace modify_subs
