#include "srt/srt_rewrite.hpp"

#include "core/visible_text.hpp"
#include "srt/srt_markup.hpp"

namespace modify_subs {

namespace {

// A line break as the keys' result holds it; change_cue writes it as the cue's line end.
constexpr std::string_view BREAK = "\n";

// The raw mode's reading of a cue's text: each blank that joins two lines is a blank to the
// keys, stored as the line break it stands for, and followed by its markup.
void read_raw_text(const SubtitleEntry& entry, const std::vector<std::string_view>& markup,
                   VisibleText& out) {
    std::size_t from = 0;
    for (std::size_t k = 0; k < entry.line_join_count; ++k) {
        const std::size_t join = entry.line_joins[k];
        out.add_text(entry.text.substr(from, join - from));
        out.add_character(" ", BREAK);
        out.add_markup(markup[k]);
        from = join + 1;
    }
    out.add_text(entry.text.substr(from));
}

}  // namespace

const std::vector<std::string_view>& SubRipRewrite::break_markup(const CueLayout& layout) {
    markup_.clear();
    if (between_.size() < layout.line_count) between_.resize(layout.line_count);
    for (std::size_t k = 0; k + 1 < layout.line_count; ++k) {
        std::string_view between = lines_between(layout.first_line + k);
        if (between.empty()) {
            markup_.push_back(std::string_view());
            continue;
        }
        between_[k].assign(BREAK).append(between).append(BREAK);
        markup_.push_back(between_[k]);
    }
    return markup_;
}

std::string_view SubRipRewrite::lines_between(std::size_t k) const {
    const std::size_t from = lines_[k].end;
    const std::size_t to = lines_[k + 1].begin;
    std::string_view gap = file_.substr(base_ + from, to - from);
    // The line end after text line k, and the one before text line k + 1.
    const std::size_t first_end = gap.size() > 1 && gap[0] == '\r' && gap[1] == '\n' ? 2 : 1;
    if (gap.size() <= first_end) return std::string_view();
    gap.remove_prefix(first_end);
    const std::size_t last_end = gap.size() >= 2 && gap[gap.size() - 2] == '\r' && gap.back() == '\n' ? 2 : 1;
    gap.remove_suffix(last_end);
    return gap;
}

void SubRipRewrite::change_cue(const CueLayout& layout, std::string_view text) {
    // Whether a line of `text` is left once the empty ones are left out.
    bool any_line = false;
    for (std::size_t at = 0; at < text.size() && !any_line; ++at) {
        any_line = text[at] != '\n' && !(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n');
    }

    // The bytes of the file the new lines take the place of: the text lines, or the place at
    // the end of the cue's last line when it has none. The line end before the text lines
    // goes with them when no line is left.
    std::size_t begin = base_ + layout.before_text;
    std::size_t end = begin;
    if (layout.line_count > 0) {
        end = base_ + lines_[layout.first_line + layout.line_count - 1].end;
        if (any_line) begin = base_ + lines_[layout.first_line].begin;
    }
    // The rewrite is about the file's size: one allocation rather than one per doubling.
    if (!changed_) output_.reserve(file_.size() + file_.size() / 8 + 64);
    output_.append(file_.substr(copied_, begin - copied_));
    copied_ = end;
    changed_ = true;
    if (!any_line) return;

    const std::string_view line_end = layout.line_end;
    // A cue with text lines has the line end before them in the file already.
    bool first = layout.line_count > 0;
    auto put_line = [&](std::string_view line) {
        if (line.empty()) return;
        if (!first) output_.append(line_end);
        output_.append(line);
        first = false;
    };
    for (std::size_t lf; (lf = text.find('\n')) != std::string_view::npos; text.remove_prefix(lf + 1)) {
        put_line(text.substr(0, lf > 0 && text[lf - 1] == '\r' ? lf - 1 : lf));
    }
    put_line(text);
}

std::string SubRipRewrite::finish() {
    output_.append(file_.substr(copied_));
    copied_ = file_.size();
    return std::move(output_);
}

std::optional<std::string> rewrite_srt_text(const CleanedSubRip& cleaned, Replacer& replacer) {
    if (!replacer.has_keys()) return std::nullopt;
    const SubRipParser parser(cleaned.text(), cleaned.line_separator);
    const std::vector<const SubtitleEntry*> entries = parser.entry_list();
    const std::vector<CueLayout>& layouts = parser.layouts();
    SubRipRewrite rewrite(cleaned.bytes, cleaned.begin, parser.text_lines());
    const bool plain_text = replacer.options().plain_text;
    VisibleText raw;
    std::string replaced;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SubtitleEntry& entry = *entries[i];
        std::string_view after;
        if (plain_text) {
            const std::vector<std::string_view>& markup = rewrite.break_markup(layouts[i]);
            after = replacer.apply(entry.text, replaced, Spelling{}, [&](std::string_view, VisibleText& out) {
                return read_srt_text(entry, BREAK, out, &markup);
            });
            if (after.data() == entry.text.data()) continue;
        } else if (entry.line_join_count == 0) {
            after = replacer.apply(entry.text, replaced);
            if (after.data() == entry.text.data() || after == entry.text) continue;
        } else {
            raw.clear();
            read_raw_text(entry, rewrite.break_markup(layouts[i]), raw);
            replacer.apply(raw);
            if (raw.visible() == entry.text) continue;
            replaced.clear();
            raw.write(replaced, Spelling{});
            after = replaced;
        }
        rewrite.change_cue(layouts[i], after);
    }
    if (!rewrite.changed()) return std::nullopt;
    return rewrite.finish();
}

}  // namespace modify_subs
