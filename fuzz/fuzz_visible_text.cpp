// The splice's promise, on random markup and keys: laid out as FORMAT, then up to four
// key NUL value NUL pairs, then the text as token bytes (each byte below 16 a piece of the
// format's markup or a spelled character, any other one a letter, digit, blank or mark that no
// format reads as markup). The text goes through a plain-text Dictionary and its output is read
// again: its markup must be the input's, byte for byte and in order, and what it shows must be
// the keys applied to what the input showed. Values lose the bytes that would write new markup
// (nothing escapes them but in WebVTT), so the output reads back unambiguously.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "ass/ass_markup.hpp"
#include "core/replacer.hpp"
#include "srt/srt_markup.hpp"
#include "vtt/vtt_markup.hpp"

namespace {

using namespace modify_subs;

enum Format { ASS, SUBRIP, WEBVTT };

constexpr std::string_view ALPHABET = "abcdeNnhikABC -!?.,0123456789";

const std::vector<std::string_view>& tokens(Format format) {
    static const std::vector<std::string_view> ass{"{\\i1}", "{\\i0}", "{\\an8}", "{}", "\\N",
                                                   "\\n", "\\h", "{\\fnArial}", "{\\k10}"};
    static const std::vector<std::string_view> srt{"<i>", "</i>", "<B>", "<font color=\"red\">",
                                                   "</font>", "{\\an8}", "\n"};
    static const std::vector<std::string_view> vtt{"<i>", "</i>", "<v Sensei>", "<00:00:01.000>",
                                                   "<c.a.b>", "</c>", "&amp;", "&lt;", "&gt;",
                                                   "&nbsp;", "&#233;", "&#x41;", "\n"};
    return format == ASS ? ass : format == SUBRIP ? srt : vtt;
}

std::string_view forbidden_in_values(Format format) {
    switch (format) {
    case ASS: return std::string_view("{}\\\r", 4);
    case SUBRIP: return std::string_view("<>{}\r", 5);
    case WEBVTT: return std::string_view("\r", 1);
    }
    return {};
}

// A SubRip cue text as the parser gives it: lines joined by blanks, the joins listed.
struct Cue {
    std::string text;
    std::vector<std::size_t> joins;
    SubtitleEntry entry() const {
        return SubtitleEntry{1, {}, {}, text, joins.data(), joins.size()};
    }
};

Cue as_cue(std::string_view lines) {
    Cue cue{std::string(lines), {}};
    for (std::size_t i = 0; i < cue.text.size(); ++i) {
        if (cue.text[i] == '\n') {
            cue.text[i] = ' ';
            cue.joins.push_back(i);
        }
    }
    return cue;
}

struct Reading {
    TextReading kind;
    std::string visible;
    std::vector<std::string> markup;
};

// `stored` as the format's reader sees it; a SubRip text is given with its lines split by LF.
Reading read(Format format, std::string_view stored) {
    VisibleText text;
    TextReading kind = TextReading::Plain;
    Cue cue;
    switch (format) {
    case ASS: kind = read_ass_text(stored, text); break;
    case SUBRIP:
        cue = as_cue(stored);
        kind = read_srt_text(cue.entry(), "\n", text);
        break;
    case WEBVTT: kind = read_vtt_text(stored, text); break;
    }
    Reading reading{kind, text.visible(), {}};
    for (std::string_view piece : text.markup()) reading.markup.emplace_back(piece);
    // Without markup the stored text is what is shown (a SubRip one has no line to join).
    if (kind == TextReading::Plain) reading.visible = std::string(stored);
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Format format = static_cast<Format>(data[0] % 3);
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

    ReplacementMap map;
    std::vector<std::string> order;
    for (int pair = 0; pair < 4; ++pair) {
        size_t key_end = rest.find('\0');
        if (key_end == std::string_view::npos) break;
        size_t value_end = rest.find('\0', key_end + 1);
        if (value_end == std::string_view::npos) break;
        std::string key(rest.substr(0, key_end));
        std::string value;
        for (char c : rest.substr(key_end + 1, value_end - key_end - 1)) {
            if (forbidden_in_values(format).find(c) == std::string_view::npos) value.push_back(c);
        }
        map[key] = value;
        order.push_back(key);
        rest.remove_prefix(value_end + 1);
    }

    std::string stored;
    const std::vector<std::string_view>& markup_tokens = tokens(format);
    for (char c : rest) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 16) {
            stored.append(markup_tokens[byte % markup_tokens.size()]);
        } else {
            stored.push_back(ALPHABET[byte % ALPHABET.size()]);
        }
    }

    DictionaryOptions plain;
    plain.plain_text = true;
    plain.order = KeyOrder::File;
    DictionaryOptions raw = plain;
    raw.plain_text = false;
    std::string output;
    std::string expected_visible;
    try {
        Dictionary seeing(map, plain, order);
        Dictionary raw_keys(map, raw, order);
        Replacer replacer(seeing);
        std::string storage;
        Cue cue = as_cue(stored);
        SubtitleEntry entry = cue.entry();
        switch (format) {
        case ASS: output = replacer.apply(stored, storage, ASS_SPELLING, read_ass_text); break;
        case SUBRIP: {
            output = replacer.apply(entry.text, storage, Spelling{},
                                    [&](std::string_view, VisibleText& out) {
                                        return read_srt_text(entry, "\n", out);
                                    });
            // An unchanged cue comes back as stored, its lines joined by blanks.
            if (output == cue.text) output = stored;
            break;
        }
        case WEBVTT: output = replacer.apply(stored, storage, VTT_SPELLING, read_vtt_text); break;
        }
        Reading before = read(format, stored);
        if (before.kind == TextReading::LeaveAlone) {
            if (output != stored) __builtin_trap();
            return 0;
        }
        expected_visible = Replacer(raw_keys).apply(before.visible);
        Reading after = read(format, output);
        if (after.markup != before.markup) __builtin_trap();
        if (after.visible != expected_visible) __builtin_trap();
    } catch (const std::exception&) {
        return 0;  // an invalid key, or one over its step budget
    }
    return 0;
}
