/*
 * Keeps a subtitle text as pieces over two buffers: visible_ holds the bytes a viewer reads, and
 * stored_ holds the other spellings and the markup back to back. Each Piece gives how many visible
 * bytes it covers and where its stored bytes lie. A markup reader fills it through clear() and the
 * add_ calls. replace() then rebuilds the piece list for one key's edits, keeping every markup
 * piece. write() walks the pieces to produce the stored text, spelling only the bytes that
 * replacements brought.
 */
#include "core/visible_text.hpp"

#include <algorithm>
#include <limits>

namespace modify_subs {

void VisibleText::clear() {
    visible_.clear();
    stored_.clear();
    pieces_.clear();
    plain_ = true;
    changed_ = false;
}

void VisibleText::add_text(std::string_view bytes) {
    if (bytes.empty()) return;
    visible_.append(bytes);
    push(pieces_, Piece{Kind::Text, bytes.size(), 0, 0});
}

void VisibleText::add_character(std::string_view visible, std::string_view stored) {
    // A spelling equal to what it reads needs no stored bytes, so it joins the neighbouring text
    // run.
    if (visible == stored) return add_text(visible);
    // A spelling with nothing to read is markup: nothing could ever match it.
    if (visible.empty()) return add_markup(stored);
    visible_.append(visible);
    // push() never merges Character pieces, so each one keeps its own stored spelling to write
    // back.
    pieces_.push_back(Piece{Kind::Character, visible.size(), stored_.size(), stored.size()});
    stored_.append(stored);
    plain_ = false;
}

void VisibleText::add_markup(std::string_view stored) {
    if (stored.empty()) return;
    pieces_.push_back(Piece{Kind::Markup, 0, stored_.size(), stored.size()});
    stored_.append(stored);
    plain_ = false;
}

// Neighbouring runs of the same kind are one run: their bytes lie side by side in visible_.
void VisibleText::push(std::vector<Piece>& pieces, Piece piece) {
    // An empty Text, Character or New run carries nothing, but markup, whose visible size is
    // always 0, must still be kept.
    if (piece.kind != Kind::Markup && piece.visible_size == 0) return;
    if ((piece.kind == Kind::Text || piece.kind == Kind::New) && !pieces.empty() &&
        pieces.back().kind == piece.kind) {
        pieces.back().visible_size += piece.visible_size;
        return;
    }
    pieces.push_back(piece);
}

void VisibleText::replace(std::string& written, const std::vector<Edit>& edits) {
    std::vector<Piece>& out = spare_;
    out.clear();
    // Each edit can split one piece and add one New run, hence up to two pieces per edit beyond
    // the old ones.
    out.reserve(pieces_.size() + 2 * edits.size() + 1);
    std::size_t index = 0;     // the piece being read
    std::size_t consumed = 0;  // the bytes of its visible part read so far
    std::size_t position = 0;  // in the old visible text

    // Reads `count` visible bytes of the current piece.
    auto advance = [&](std::size_t count) {
        position += count;
        consumed += count;
        // Moving to the next piece only when this one is used up keeps consumed an offset within
        // pieces_[index].
        if (consumed == pieces_[index].visible_size) {
            ++index;
            consumed = 0;
        }
    };
    // Copies what lies before `limit`, and the markup at `limit` itself.
    auto copy_to = [&](std::size_t limit) {
        while (index < pieces_.size()) {
            const Piece& piece = pieces_[index];
            // Markup is copied before the limit test, so markup sitting exactly at a match's start
            // lands before its replacement.
            if (piece.kind == Kind::Markup) {
                out.push_back(piece);
                ++index;
                continue;
            }
            if (position >= limit) return;
            std::size_t left = piece.visible_size - consumed;
            std::size_t count = std::min(left, limit - position);
            // Example: pieces Text(3), Markup, Text(3) and one edit [2,4) writing two bytes become
            // Text(2), New(2), Markup, Text(2), so the covered markup follows the replacement.
            if (consumed == 0 && count == left) {
                push(out, piece);
            } else {
                // What a match leaves of a spelled character is no longer that character.
                Kind kind = piece.kind == Kind::Character ? Kind::New : piece.kind;
                push(out, Piece{kind, count, 0, 0});
            }
            advance(count);
        }
    };
    // Drops the visible bytes before `limit`, keeping the markup among them.
    auto skip_to = [&](std::size_t limit) {
        // Stopping once position reaches limit leaves the markup at a match's end to the next
        // copy_to, after the replacement.
        while (index < pieces_.size() && position < limit) {
            const Piece& piece = pieces_[index];
            if (piece.kind == Kind::Markup) {
                out.push_back(piece);
                ++index;
                continue;
            }
            advance(std::min(piece.visible_size - consumed, limit - position));
        }
    };

    for (const Edit& edit : edits) {
        copy_to(edit.begin);
        // New runs are sized in the written text; copied runs keep their old sizes because the
        // bytes between edits are unchanged.
        push(out, Piece{Kind::New, edit.written_end - edit.written_begin, 0, 0});
        skip_to(edit.end);
    }
    // The largest limit copies everything left, trailing markup included.
    copy_to(std::numeric_limits<std::size_t>::max());

    pieces_.swap(out);
    visible_.swap(written);
    changed_ = true;
    // New runs may need spelling when written, so only a text made of Text runs alone counts as
    // plain.
    plain_ = std::all_of(pieces_.begin(), pieces_.end(),
                         [](const Piece& piece) { return piece.kind == Kind::Text; });
}

void VisibleText::write(std::string& out, const Spelling& spelling) const {
    // at is the current piece's offset in visible_; markup adds nothing to it.
    std::size_t at = 0;
    for (const Piece& piece : pieces_) {
        switch (piece.kind) {
        case Kind::Text: out.append(visible_, at, piece.visible_size); break;
        case Kind::Character:
        case Kind::Markup: out.append(stored_, piece.stored_begin, piece.stored_size); break;
        case Kind::New:
            spell(out, std::string_view(visible_).substr(at, piece.visible_size), spelling);
            break;
        }
        at += piece.visible_size;
    }
}

std::string VisibleText::stored(const Spelling& spelling) const {
    std::string out;
    out.reserve(stored_.size() + visible_.size());
    write(out, spelling);
    return out;
}

std::vector<std::string_view> VisibleText::markup() const {
    std::vector<std::string_view> pieces;
    for (const Piece& piece : pieces_) {
        if (piece.kind == Kind::Markup) {
            pieces.push_back(std::string_view(stored_).substr(piece.stored_begin, piece.stored_size));
        }
    }
    return pieces;
}

void spell(std::string& out, std::string_view bytes, const Spelling& spelling) {
    // With a line_feed other than LF, CR LF becomes one line_feed: "a\r\nb" with line feed "\N"
    // gives "a\Nb". A lone CR is kept as it is.
    const bool line_feed_as_is = spelling.line_feed == "\n";
    if (line_feed_as_is && !spelling.character_references) {
        out.append(bytes);
        return;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\n' && !line_feed_as_is) {
            out.append(spelling.line_feed);
        } else if (c == '\r' && !line_feed_as_is && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            // A value's CR LF is one line break, written as the format writes one.
        } else if (spelling.character_references && c == '&') {
            out.append("&amp;");
        } else if (spelling.character_references && c == '<') {
            out.append("&lt;");
        } else if (spelling.character_references && c == '>') {
            out.append("&gt;");
        } else {
            out.push_back(c);
        }
    }
}

}  // namespace modify_subs
