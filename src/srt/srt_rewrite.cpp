#include "srt/srt_rewrite.hpp"

namespace modify_subs {

void LineBreaks::start(const CueLayout& layout, const std::vector<TextLine>& lines) {
    places_.clear();
    std::size_t at = 0;
    for (std::size_t k = 0; k + 1 < layout.line_count; ++k) {
        at += lines[layout.first_line + k].text_size;
        places_.push_back(at++);
    }
}

void LineBreaks::replaced(const std::vector<Edit>& edits) {
    // Both lists run left to right: one walk maps every break. A break is taken by the last
    // match that starts at or before it when that match covers it; otherwise it moves with
    // that match's end. An empty match at a break inserts before it.
    std::size_t next = 0;
    const Edit* last = nullptr;
    for (std::size_t& place : places_) {
        if (place == TAKEN) continue;
        while (next < edits.size() && edits[next].begin <= place) last = &edits[next++];
        if (!last) continue;
        place = place < last->end ? TAKEN : last->out_end + (place - last->end);
    }
}

std::string_view SubRipRewrite::lines_between(std::size_t k) const {
    const std::size_t from = lines_[k].end;
    const std::size_t to = lines_[k + 1].begin;
    std::string_view gap = file_.substr(base_ + from, to - from);
    // The line end after text line k, and the one before text line k + 1.
    std::size_t first_end = gap.size() > 1 && gap[0] == '\r' && gap[1] == '\n' ? 2 : 1;
    if (gap.size() <= first_end) return std::string_view();
    gap.remove_prefix(first_end);
    std::size_t last_end = gap.size() >= 2 && gap[gap.size() - 2] == '\r' && gap.back() == '\n' ? 2 : 1;
    gap.remove_suffix(last_end);
    return gap;
}

void SubRipRewrite::change_cue(const CueLayout& layout, std::string_view text,
                               const std::vector<std::size_t>& breaks) {
    const std::string_view line_end = layout.line_end;
    body_.clear();
    held_.clear();
    bool any_line = false;
    auto put_line = [&](std::string_view line) {
        if (line.empty()) return;
        if (any_line) body_.append(line_end);
        body_.append(line);
        any_line = true;
    };
    // A replacement value's line feeds, written as the cue's line end.
    auto put_lines = [&](std::string_view piece) {
        for (std::size_t lf; (lf = piece.find('\n')) != std::string_view::npos; piece.remove_prefix(lf + 1)) {
            put_line(piece.substr(0, lf > 0 && piece[lf - 1] == '\r' ? lf - 1 : lf));
        }
        put_line(piece);
    };
    auto put_held = [&] {
        for (std::string_view lines : held_) put_line(lines);
        held_.clear();
    };

    std::size_t from = 0;
    for (std::size_t k = 0; k < breaks.size(); ++k) {
        std::string_view between = lines_between(layout.first_line + k);
        if (breaks[k] == LineBreaks::TAKEN) {
            if (!between.empty()) held_.push_back(between);
            continue;
        }
        put_lines(text.substr(from, breaks[k] - from));
        put_held();
        put_line(between);
        from = breaks[k] + 1;
    }
    put_lines(text.substr(from));
    put_held();

    // The bytes of the file the new lines take the place of.
    std::size_t begin = base_ + layout.before_text;
    std::size_t end = begin;
    if (layout.line_count > 0) {
        end = base_ + lines_[layout.first_line + layout.line_count - 1].end;
        if (any_line) begin = base_ + lines_[layout.first_line].begin;
    }
    output_.append(file_.substr(copied_, begin - copied_));
    if (layout.line_count == 0 && any_line) output_.append(line_end);
    output_.append(body_);
    copied_ = end;
    changed_ = true;
}

std::string SubRipRewrite::finish() {
    output_.append(file_.substr(copied_));
    copied_ = file_.size();
    return std::move(output_);
}

std::optional<std::string> rewrite_srt_text(const CleanedSubRip& cleaned, Replacer& replacer) {
    const SubRipParser parser(cleaned.text(), cleaned.line_separator);
    const std::vector<const SubtitleEntry*> entries = parser.entry_list();
    const std::vector<CueLayout>& layouts = parser.layouts();
    SubRipRewrite rewrite(cleaned.bytes, cleaned.begin, parser.text_lines());
    LineBreaks breaks;
    replacer.observe_edits(&breaks);
    std::string replaced;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view before = entries[i]->text;
        breaks.start(layouts[i], parser.text_lines());
        const std::string_view after = replacer.apply(before, replaced);
        if (after.data() == before.data() || after == before) continue;
        rewrite.change_cue(layouts[i], after, breaks.places());
    }
    replacer.observe_edits(nullptr);
    if (!rewrite.changed()) return std::nullopt;
    return rewrite.finish();
}

}  // namespace modify_subs
