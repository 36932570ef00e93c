/*
 * Finds the bytes of a SubRip cue text that a player hides, and feeds the cue to a VisibleText as
 * text, markup and line feeds in order. srt_tag_length recognizes one tag at a position.
 * read_srt_text walks the stored text and takes whichever comes first, the next join offset or the
 * next "<" or "{", then hands each piece to `out`.
 */
#include "srt/srt_markup.hpp"

namespace modify_subs {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The match ignores case only in `text`, so `name` must already be lowercase.
bool starts_with_name(std::string_view text, std::string_view name) {
    if (text.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (lower(text[i]) != name[i]) return false;
    }
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// For example, "<font color=red>" gives 16, from the first ">" after the blank. "</I>" gives 4,
// while "<fontx>" and "<b" give 0.
std::size_t srt_tag_length(std::string_view text) {
    std::size_t at = 1;
    const bool end_tag = at < text.size() && text[at] == '/';
    if (end_tag) ++at;
    std::string_view rest = text.substr(at);
    if (starts_with_name(rest, "font")) {
        at += 4;
        // A start tag's attributes run to its ">"; an end tag has none.
        if (!end_tag && at < text.size() && is_blank(text[at])) {
            std::size_t close = text.find('>', at);
            return close == std::string_view::npos ? 0 : close + 1;
        }
    } else if (!rest.empty() && (lower(rest[0]) == 'b' || lower(rest[0]) == 'i' ||
                                 lower(rest[0]) == 'u' || lower(rest[0]) == 's')) {
        at += 1;
    } else {
        return 0;
    }
    return at < text.size() && text[at] == '>' ? at + 1 : 0;
}

TextReading read_srt_text(const SubtitleEntry& entry, std::string_view join_stored,
                          VisibleText& out,
                          const std::vector<std::string_view>* after_joins) {
    std::string_view stored = entry.text;
    // With no joins and no "<" or "{" there is nothing to split, so nothing is added to `out`.
    if (entry.line_join_count == 0 && stored.find_first_of("<{") == std::string_view::npos) {
        return TextReading::Plain;
    }
    const std::size_t* join = entry.line_joins;
    const std::size_t* joins_end = entry.line_joins + entry.line_join_count;
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < stored.size()) {
        // The next place that may hold markup or a join.
        std::size_t next = stored.find_first_of("<{", i);
        std::size_t next_join = join != joins_end ? *join : std::string_view::npos;
        // The join comes before any markup candidate. Its blank becomes the line feed, so that
        // byte is skipped and never emitted as text.
        if (next_join < next) {
            out.add_text(stored.substr(run, next_join - run));
            out.add_character("\n", join_stored);
            if (after_joins) out.add_markup((*after_joins)[static_cast<std::size_t>(join - entry.line_joins)]);
            ++join;
            i = run = next_join + 1;
            continue;
        }
        // An npos here loses to any remaining join, so reaching this point means no joins and no
        // markup are left.
        if (next == std::string_view::npos) break;
        std::size_t length = 0;
        if (stored[next] == '<') {
            length = srt_tag_length(stored.substr(next));
        } else {
            std::size_t close = stored.find('}', next + 1);
            if (close != std::string_view::npos) length = close + 1 - next;
        }
        // Markup never spans a join: a line's tag ends on its line.
        if (length != 0 && join != joins_end && *join < next + length) length = 0;
        // This is not markup. Only its opening byte is skipped, so it stays inside the pending
        // text that starts at `run`.
        if (length == 0) {
            i = next + 1;
            continue;
        }
        out.add_text(stored.substr(run, next - run));
        out.add_markup(stored.substr(next, length));
        i = run = next + length;
    }
    out.add_text(stored.substr(run));
    return TextReading::Markup;
}

}  // namespace modify_subs
