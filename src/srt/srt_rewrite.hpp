// The SubRip rewrite: the decoded file with the text lines of the changed cues written in and
// every other byte copied as it is.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/replacer.hpp"
#include "srt/srt_cleaning.hpp"
#include "srt/srt_parser.hpp"

namespace modify_subs {

// Gathers the changed texts of a parsed file's cues and builds the rewrite from them. Nothing
// is copied until a cue changes, so a file that no key changes costs no copy.
class SubRipRewrite {
public:
    // `file` is the decoded file; the parser read it from `base` on. Both must outlive this.
    SubRipRewrite(std::string_view file, std::size_t base, const std::vector<TextLine>& lines)
        : file_(file), base_(base), lines_(lines) {}

    // The markup that follows each line break of the cue in a text the keys run over (see
    // VisibleText), one per break: the lines that lay between its two text lines (a late time
    // line) between LFs, so they stay on lines of their own wherever a match puts them;
    // nothing when the two lines follow each other. Valid until the next call.
    const std::vector<std::string_view>& break_markup(const CueLayout& layout);

    // Writes `text` in place of the cue's text lines, cues given in file order. The text's
    // lines, cut at each LF (a CR LF counts as one), are joined by the cue's line end; an
    // empty one is left out, since an empty line would end the cue. A text with no line left
    // takes the line end before the cue's text with it, so the cue keeps its number and times
    // alone.
    void change_cue(const CueLayout& layout, std::string_view text);

    bool changed() const { return changed_; }

    // The file with every changed cue written in.
    std::string finish();

private:
    // The lines between text line `k` and the next one, without the line ends around them:
    // empty when the two lines follow each other.
    std::string_view lines_between(std::size_t k) const;

    std::string_view file_;
    std::size_t base_;
    const std::vector<TextLine>& lines_;
    std::size_t copied_ = 0;  // the file's bytes before this are in output_
    bool changed_ = false;
    std::string output_;
    std::vector<std::string> between_;
    std::vector<std::string_view> markup_;
};

// The decoded file of `cleaned` with the text lines of every cue `replacer` changes written
// anew (SubRipRewrite::change_cue) and every other byte as it came; nullopt when the words
// change no text. A cue's line breaks are characters the keys run over: in the raw mode the
// blank that joins its lines, in the plain-text mode a line feed (see read_srt_text). One that
// no key replaced is written back as a line break. A text the keys leave as it was counts as
// unchanged.
std::optional<std::string> rewrite_srt_text(const CleanedSubRip& cleaned, Replacer& replacer);

}  // namespace modify_subs
