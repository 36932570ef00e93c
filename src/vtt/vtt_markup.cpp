/*
 * Turns a WebVTT cue text into the calls a VisibleText takes: each tag goes in as markup, each
 * named or numeric reference as its character with its written spelling kept, and all else as
 * text. The helpers read one reference; read_vtt_text steps from one "<" or "&" to the next,
 * flushing the pending text before each piece it recognises.
 */
#include "vtt/vtt_markup.hpp"

#include <cstdint>
#include <string>

namespace modify_subs {

namespace {

// Matched as a literal prefix of the text, so here the ";" is required, unlike in a numeric
// reference.
struct NamedReference {
    std::string_view name;  // with its "&" and ";"
    std::string_view character;
};

constexpr NamedReference NAMED_REFERENCES[] = {
    {"&amp;", "&"},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&nbsp;", "\xC2\xA0"},
    {"&lrm;", "\xE2\x80\x8E"},
    {"&rlm;", "\xE2\x80\x8F"},
};

// UTF-8 by range: one byte below 0x80, two below 0x800, three below 0x10000, else four. For 0xE9:
// 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

int digit_value(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "&#ddd;" or "&#xhh;" at the start of `text` (the ";" may be missing, as HTML allows): its
// length and its character in `character`; 0 when there is none. A code the HTML rules refuse
// (zero, a surrogate, beyond U+10FFFF) reads as U+FFFD.
std::size_t numeric_reference(std::string_view text, std::string& character) {
    if (text.size() < 3 || text[1] != '#') return 0;
    std::size_t at = 2;
    const bool hex = text[at] == 'x' || text[at] == 'X';
    if (hex) ++at;
    const std::size_t digits_start = at;
    std::uint32_t code = 0;
    for (int digit; at < text.size() && (digit = digit_value(text[at], hex)) >= 0; ++at) {
        // Growth stops once the value passes 0x10FFFF, so a long run of digits cannot wrap 32 bits
        // (0x10FFFF*16+15 is the most ever reached), and the value still reads as U+FFFD below.
        if (code <= 0x10FFFF) code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    if (at == digits_start) return 0;
    if (at < text.size() && text[at] == ';') ++at;
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    character.clear();
    append_utf8(character, code);
    return at;
}

}  // namespace

TextReading read_vtt_text(std::string_view stored, VisibleText& out) {
    // Without "<" or "&" nothing goes to `out`; Plain tells the caller so.
    if (stored.find_first_of("<&") == std::string_view::npos) return TextReading::Plain;
    std::string character;
    // Start of the text not yet handed to `out`.
    std::size_t run = 0;
    for (std::size_t i = stored.find_first_of("<&"); i != std::string_view::npos;
         i = stored.find_first_of("<&", i)) {
        std::string_view rest = stored.substr(i);
        if (stored[i] == '<') {
            std::size_t close = rest.find('>');
            // A "<" with no later ">" makes the rest of the text one tag.
            std::size_t length = close == std::string_view::npos ? rest.size() : close + 1;
            out.add_text(stored.substr(run, i - run));
            out.add_markup(rest.substr(0, length));
            i = run = i + length;
            continue;
        }
        std::size_t length = 0;
        std::string_view visible;
        for (const NamedReference& reference : NAMED_REFERENCES) {
            if (rest.substr(0, reference.name.size()) == reference.name) {
                length = reference.name.size();
                visible = reference.character;
                break;
            }
        }
        if (length == 0 && (length = numeric_reference(rest, character)) != 0) visible = character;
        if (length == 0) {
            // An unrecognised "&" stays in the pending text: "a&b" is flushed whole after the
            // loop.
            ++i;
            continue;
        }
        out.add_text(stored.substr(run, i - run));
        out.add_character(visible, rest.substr(0, length));
        i = run = i + length;
    }
    out.add_text(stored.substr(run));
    return TextReading::Markup;
}

}  // namespace modify_subs
