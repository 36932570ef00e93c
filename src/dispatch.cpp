/*
 * Chooses a subtitle pipeline from the ASCII-case-folded suffix of a path or format name, then
 * hands the caller's words to it. The file entries read the path's suffix through subtitle_format.
 * The bytes entries pass their format string through named_format, which accepts a bare suffix
 * name or a file name and throws on anything else. Words given as a file path or a Dictionary are
 * wrapped in one ReplacementStep per call, and the anonymous modify and overwrite helpers then
 * switch on the format. Preview calls skip that wrapping and pass the Dictionary straight through.
 */
#include "dispatch.hpp"

#include <stdexcept>
#include <string_view>
#include <utility>

#include "ass/ass_markup.hpp"
#include "ass/ass_pipelines.hpp"
#include "srt/srt_pipelines.hpp"
#include "vtt/vtt_pipelines.hpp"

namespace modify_subs {

namespace {

// NONE covers a path or name whose suffix matches no pipeline; the file entries then return an
// empty result without touching the file.
enum class SubtitleFormat { NONE, ASS, SUBRIP, WEBVTT };

// Folds only A to Z and ignores the C locale, so any byte of 0x80 or above comes back unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares the last lower_suffix.size() bytes of `bytes`, folded, with a suffix that must already
// be lowercase. For example, "EP01.SRT" against ".srt" folds "…SRT" to ".srt" and matches. A
// suffix longer than the input never matches, so "rt" is not taken as ending in ".srt".
bool ends_with_ignoring_ascii_case(std::string_view bytes, std::string_view lower_suffix) {
    if (lower_suffix.size() > bytes.size()) return false;
    // Dropping the front lets index i address both views at the same position.
    bytes.remove_prefix(bytes.size() - lower_suffix.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (ascii_lower(bytes[i]) != lower_suffix[i]) return false;
    }
    return true;
}

// Only ASCII letters fold: the bytes of a UTF-8 character never match a suffix letter. SSA is
// the older form of ASS, and libass reads both.
SubtitleFormat subtitle_format(std::string_view path) {
    // Both suffixes lead to the same ASS pipeline, so "ep01.ssa" goes to modify_ass or
    // overwrite_ass.
    if (ends_with_ignoring_ascii_case(path, ".ass") || ends_with_ignoring_ascii_case(path, ".ssa")) {
        return SubtitleFormat::ASS;
    }
    if (ends_with_ignoring_ascii_case(path, ".srt")) return SubtitleFormat::SUBRIP;
    if (ends_with_ignoring_ascii_case(path, ".vtt")) return SubtitleFormat::WEBVTT;
    return SubtitleFormat::NONE;
}

// A format named for the bytes methods, and the name of the file in messages ("" for a bare
// format name). A bare name is the suffix without its dot.
struct NamedFormat {
    SubtitleFormat format;
    // Empty for a bare name such as "vtt", otherwise the whole format string. Only the WebVTT
    // pipelines receive it.
    std::string_view file_name;
};

// A bare name must match in full, so "SRT" qualifies here while "x.srt" moves on to the suffix
// test. The bare name gets a dot in front and goes back through subtitle_format, so "ssa" becomes
// ".ssa" and then ASS.
NamedFormat named_format(std::string_view format) {
    for (std::string_view bare : {"srt", "ass", "ssa", "vtt"}) {
        // Equal sizes turn the suffix test into a whole-string comparison.
        if (format.size() == bare.size() && ends_with_ignoring_ascii_case(format, bare)) {
            return NamedFormat{subtitle_format(std::string(".") + std::string(format)), {}};
        }
    }
    SubtitleFormat by_suffix = subtitle_format(format);
    if (by_suffix == SubtitleFormat::NONE) {
        throw std::invalid_argument(
            "format must be 'srt', 'ass', 'ssa', 'vtt' or a file name ending in one of them, not '" +
            std::string(format) + "'");
    }
    return NamedFormat{by_suffix, format};
}

// Each entry chooses the pipeline once, for both ways of giving the words.
std::string modify_subs_file(const std::string& subfile, const ReplacementStep& words) {
    switch (subtitle_format(subfile)) {
        case SubtitleFormat::ASS: return modify_ass(subfile, words);
        case SubtitleFormat::SUBRIP: return modify_srt(subfile, words);
        case SubtitleFormat::WEBVTT: return modify_vtt(subfile, words);
        case SubtitleFormat::NONE: break;
    }
    // Reached only for NONE. An empty path tells the caller that no JSON file was written.
    return std::string();
}

std::string overwrite_subs_file(const std::string& subfile, const ReplacementStep& words) {
    switch (subtitle_format(subfile)) {
        case SubtitleFormat::ASS: return overwrite_ass(subfile, words);
        case SubtitleFormat::SUBRIP: return overwrite_srt(subfile, words);
        case SubtitleFormat::WEBVTT: return overwrite_vtt(subfile, words);
        case SubtitleFormat::NONE: break;
    }
    // An unknown suffix likewise returns "" with nothing read or rewritten.
    return std::string();
}

}  // namespace

// The words file is compiled into a temporary ReplacementStep that lives until the chosen pipeline
// returns.
std::string modify_subs_file(const std::string& subfile, const std::string& replacementFile) {
    return modify_subs_file(subfile, ReplacementStep(replacementFile));
}

std::string overwrite_subs_file(const std::string& subfile, const std::string& replacementFile) {
    return overwrite_subs_file(subfile, ReplacementStep(replacementFile));
}

// The Dictionary gets the same wrapping, so both ways of giving words meet in the helpers above.
std::string modify_subs_file(const std::string& subfile, const Dictionary& dictionary) {
    return modify_subs_file(subfile, ReplacementStep(dictionary));
}

std::string overwrite_subs_file(const std::string& subfile, const Dictionary& dictionary) {
    return overwrite_subs_file(subfile, ReplacementStep(dictionary));
}

// The preview functions take the Dictionary itself, and an unknown suffix gives an empty list.
std::vector<Change> preview_subs_file(const std::string& subfile, const Dictionary& dictionary) {
    switch (subtitle_format(subfile)) {
        case SubtitleFormat::ASS: return preview_ass(subfile, dictionary);
        case SubtitleFormat::SUBRIP: return preview_srt(subfile, dictionary);
        case SubtitleFormat::WEBVTT: return preview_vtt(subfile, dictionary);
        case SubtitleFormat::NONE: break;
    }
    return {};
}

// The ASS spelling and text reader are fixed here whatever format the text came from.
std::string_view replace_text(Replacer& replacer, std::string_view text, std::string& storage) {
    return replacer.apply(text, storage, ASS_SPELLING, read_ass_text);
}

std::optional<std::string> export_subs_bytes(std::string bytes, std::string_view format,
                                             const Dictionary& dictionary, FailureReport& report) {
    // named_format runs before the ReplacementStep is built, so a bad format throws before any
    // dictionary work is done.
    const NamedFormat named = named_format(format);
    const ReplacementStep words(dictionary);
    switch (named.format) {
        case SubtitleFormat::ASS: return export_ass_bytes(std::move(bytes), words, report);
        // The SubRip bytes function is given no report, so this branch never puts a message in
        // `report`.
        case SubtitleFormat::SUBRIP: return export_srt_bytes(std::move(bytes), words);
        case SubtitleFormat::WEBVTT:
            // The file name goes only to WebVTT, which uses it in its messages. It is empty when
            // the format was a bare name.
            return export_vtt_bytes(std::move(bytes), named.file_name, words, report);
        case SubtitleFormat::NONE: break;
    }
    return std::nullopt;
}

std::optional<std::string> rewrite_subs_bytes(std::string bytes, std::string_view format,
                                              const Dictionary& dictionary, FailureReport& report) {
    // Same order as the export: the format is checked first, then the words are wrapped once.
    const NamedFormat named = named_format(format);
    const ReplacementStep words(dictionary);
    switch (named.format) {
        case SubtitleFormat::ASS: return rewrite_ass_bytes(std::move(bytes), words, report);
        case SubtitleFormat::SUBRIP: return rewrite_srt_bytes(std::move(bytes), words);
        case SubtitleFormat::WEBVTT:
            return rewrite_vtt_bytes(std::move(bytes), named.file_name, words, report);
        case SubtitleFormat::NONE: break;
    }
    return std::nullopt;
}

std::optional<std::vector<Change>> preview_subs_bytes(std::string bytes, std::string_view format,
                                                      const Dictionary& dictionary,
                                                      FailureReport& report) {
    // No ReplacementStep is built here; each preview function takes the Dictionary as given.
    const NamedFormat named = named_format(format);
    switch (named.format) {
        case SubtitleFormat::ASS: return preview_ass_bytes(std::move(bytes), dictionary, report);
        case SubtitleFormat::SUBRIP: return preview_srt_bytes(std::move(bytes), dictionary);
        case SubtitleFormat::WEBVTT:
            return preview_vtt_bytes(std::move(bytes), named.file_name, dictionary, report);
        case SubtitleFormat::NONE: break;
    }
    return std::nullopt;
}

}  // namespace modify_subs
