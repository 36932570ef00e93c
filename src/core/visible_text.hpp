// A subtitle text as the characters a viewer reads, plus the markup between them, and the
// splice that writes replacements over those characters back into the stored bytes.
//
// Each format's markup reader says what is what in one stored text: runs of characters stored
// as themselves, single characters stored under another spelling (ASS "\N" read as a line feed,
// WebVTT "&amp;" read as "&", a SubRip line break read as a line feed or, in the raw mode, as
// the blank that joins the cue's lines) and markup nobody reads (override blocks, tags). The
// keys then run over visible() alone, and the stored text is written back with every piece of
// markup kept, byte for byte, in its order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace modify_subs {

// One match of a key: the bytes [begin, end) of the text it read became the bytes
// [written_begin, written_end) of the text it wrote. A key's edits are in text order and never
// overlap; the bytes between them are copied unchanged.
struct Edit {
    std::size_t begin;
    std::size_t end;
    std::size_t written_begin;
    std::size_t written_end;
};

// How a format stores the characters a replacement brings: a line feed as the format writes a
// line break, and "&", "<", ">" as character references where the format would read them as
// markup. Every other byte is stored as itself.
struct Spelling {
    std::string_view line_feed = "\n";
    bool character_references = false;

    // Whether every byte is stored as itself.
    constexpr bool is_identity() const { return line_feed == "\n" && !character_references; }
};

class VisibleText {
public:
    // Made by a markup reader, piece by piece in stored order.
    void clear();
    // Characters stored as themselves.
    void add_text(std::string_view bytes);
    // `visible` (one character, or a few bytes read as one unit) stored as `stored`.
    void add_character(std::string_view visible, std::string_view stored);
    // Bytes a viewer does not read.
    void add_markup(std::string_view stored);

    const std::string& visible() const { return visible_; }
    // Whether the stored text is the visible text: no markup and no other spellings, so a
    // caller can run the keys over the stored bytes directly.
    bool is_plain() const { return plain_; }
    // Whether replace() was called since clear().
    bool changed() const { return changed_; }

    // One key's matches over visible(): `written` is the visible text the key wrote (taken
    // over; it is left holding the old text's buffer, so both keep their room) and `edits` its
    // matches. Markup a match covers is written right after its replacement, in its order;
    // markup at a match's start stays before it and markup at its end after it (an empty match
    // goes after the markup at its position). A character stored under another spelling that a
    // match covers only in part loses its spelling: what is left of it is stored as new text.
    void replace(std::string& written, const std::vector<Edit>& edits);

    // Appends the stored text: markup and untouched characters as they were stored, the bytes
    // replacements brought in `spelling`.
    void write(std::string& out, const Spelling& spelling) const;
    std::string stored(const Spelling& spelling) const;

    // The markup pieces, in order (for checks that the splice kept them).
    std::vector<std::string_view> markup() const;

private:
    enum class Kind : std::uint8_t { Text, Character, Markup, New };
    struct Piece {
        Kind kind;
        std::size_t visible_size;  // 0 for markup
        std::size_t stored_begin;  // Character, Markup: into stored_
        std::size_t stored_size;
    };
    void push(std::vector<Piece>& pieces, Piece piece);

    std::string visible_;
    std::string stored_;  // the spellings and the markup, back to back
    std::vector<Piece> pieces_;
    std::vector<Piece> spare_;  // the pieces replace() builds, kept for their room
    bool plain_ = true;
    bool changed_ = false;
};

// Appends `bytes` (new text) in `spelling`.
void spell(std::string& out, std::string_view bytes, const Spelling& spelling);

}  // namespace modify_subs
