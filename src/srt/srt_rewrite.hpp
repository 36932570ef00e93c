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

// Follows the blanks that join a cue's text lines (its line breaks, as the raw text reads
// them) through the keys: where each one is in the replaced text, or that a match took it.
class LineBreaks : public EditObserver {
public:
    static constexpr std::size_t TAKEN = static_cast<std::size_t>(-1);

    // The breaks of the cue's text as the parser joined it, before any key ran.
    void start(const CueLayout& layout, const std::vector<TextLine>& lines);
    void replaced(const std::vector<Edit>& edits) override;

    // One per break, in order: its place in the text the keys made so far, or TAKEN.
    const std::vector<std::size_t>& places() const { return places_; }

private:
    std::vector<std::size_t> places_;
};

// Gathers the changed texts of a parsed file's cues and builds the rewrite from them. Nothing
// is copied until a cue changes, so a file that no key changes costs no copy.
class SubRipRewrite {
public:
    // `file` is the decoded file; the parser read it from `base` on. Both must outlive this.
    SubRipRewrite(std::string_view file, std::size_t base, const std::vector<TextLine>& lines)
        : file_(file), base_(base), lines_(lines) {}

    // Writes `text` in place of the cue's text lines, cues given in file order. The text's
    // lines are cut at the breaks still in it (`breaks`, LineBreaks::places) and at each LF (a
    // CR LF counts as one); they are joined by the cue's line end, and an empty one is left
    // out, since an empty line would end the cue. A text with no line left takes the line end
    // before the cue's text with it, so the cue is left with its number and times alone. Lines
    // that lay between two text lines (a late time line) stay after the output line that took
    // their break, or between the two lines when the break survives.
    void change_cue(const CueLayout& layout, std::string_view text,
                    const std::vector<std::size_t>& breaks);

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
    std::string body_;  // one cue's new text lines
    std::vector<std::string_view> held_;
};

// The decoded file of `cleaned` with the text lines of every cue `replacer` changes written
// anew (SubRipRewrite::change_cue) and every other byte as it came; nullopt when the words
// change no text. A text the keys leave equal to what it was counts as unchanged.
std::optional<std::string> rewrite_srt_text(const CleanedSubRip& cleaned, Replacer& replacer);

}  // namespace modify_subs
