/*
 * Splits an ASS Text field into what a viewer reads and what it does not, feeding the pieces to a
 * VisibleText in order. read_ass_text first rejects texts with a karaoke tag via has_karaoke_tag,
 * which checks each closed "{...}" block through block_has_karaoke_tag.
 */
#include "ass/ass_markup.hpp"

namespace modify_subs {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool block_has_karaoke_tag(std::string_view block) {
    for (std::size_t i = block.find('\\'); i != std::string_view::npos; i = block.find('\\', i + 1)) {
        std::size_t at = i + 1;
        if (at >= block.size() || (block[at] != 'k' && block[at] != 'K')) continue;
        ++at;
        // The "f" or "o" is skipped only after a lowercase k: "\kf12" reaches the digit and
        // counts, while "\Kf12" stops on "f" and does not.
        if (at < block.size() && block[at - 1] == 'k' && (block[at] == 'f' || block[at] == 'o')) ++at;
        if (at < block.size() && is_digit(block[at])) return true;
    }
    return false;
}

}  // namespace

bool has_karaoke_tag(std::string_view stored) {
    for (std::size_t open = stored.find('{'); open != std::string_view::npos;) {
        std::size_t close = stored.find('}', open + 1);
        // A "{" with no "}" after it opens no block, so nothing later can hold a tag.
        if (close == std::string_view::npos) return false;
        if (block_has_karaoke_tag(stored.substr(open + 1, close - open - 1))) return true;
        open = stored.find('{', close + 1);
    }
    return false;
}

TextReading read_ass_text(std::string_view stored, VisibleText& out) {
    if (stored.find_first_of("{\\") == std::string_view::npos) return TextReading::Plain;
    if (has_karaoke_tag(stored)) return TextReading::LeaveAlone;
    std::size_t run = 0;  // the text not yet added starts here
    for (std::size_t i = stored.find_first_of("{\\"); i != std::string_view::npos;
         i = stored.find_first_of("{\\", i)) {
        std::string_view visible;
        // By default a piece is a two-byte escape such as "\N".
        std::size_t end = i + 2;
        if (stored[i] == '{') {
            std::size_t close = stored.find('}', i + 1);
            if (close == std::string_view::npos) break;  // the rest is text: no block closes
            end = close + 1;
        } else if (i + 1 < stored.size() && (stored[i + 1] == 'N' || stored[i + 1] == 'n')) {
            visible = "\n";
        } else if (i + 1 < stored.size() && stored[i + 1] == 'h') {
            visible = "\xC2\xA0";
        } else {
            // The search resumes on the byte after the backslash, so in the stored bytes "\\N" the
            // second backslash still starts a line break.
            ++i;  // a backslash before anything else is shown as it is
            continue;
        }
        out.add_text(stored.substr(run, i - run));
        if (visible.empty()) {
            out.add_markup(stored.substr(i, end - i));
        } else {
            out.add_character(visible, stored.substr(i, end - i));
        }
        i = run = end;
    }
    // Whatever follows the last piece, an unclosed "{" included, is visible text.
    out.add_text(stored.substr(run));
    return TextReading::Markup;
}

}  // namespace modify_subs
