#include "dispatch.hpp"

#include <string_view>

#include "ass/ass_markup.hpp"
#include "ass/ass_pipelines.hpp"
#include "srt/srt_pipelines.hpp"
#include "vtt/vtt_pipelines.hpp"

namespace modify_subs {

namespace {

enum class SubtitleFormat { NONE, ASS, SUBRIP, WEBVTT };

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_ignoring_ascii_case(std::string_view bytes, std::string_view lower_suffix) {
    if (lower_suffix.size() > bytes.size()) return false;
    bytes.remove_prefix(bytes.size() - lower_suffix.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (ascii_lower(bytes[i]) != lower_suffix[i]) return false;
    }
    return true;
}

// Only ASCII letters fold: the bytes of a UTF-8 character never match a suffix letter. SSA is
// the older form of ASS, and libass reads both.
SubtitleFormat subtitle_format(std::string_view path) {
    if (ends_with_ignoring_ascii_case(path, ".ass") || ends_with_ignoring_ascii_case(path, ".ssa")) {
        return SubtitleFormat::ASS;
    }
    if (ends_with_ignoring_ascii_case(path, ".srt")) return SubtitleFormat::SUBRIP;
    if (ends_with_ignoring_ascii_case(path, ".vtt")) return SubtitleFormat::WEBVTT;
    return SubtitleFormat::NONE;
}

// Each entry chooses the pipeline once, for both ways of giving the words.
std::string modify_subs_file(const std::string& subfile, const ReplacementStep& words) {
    switch (subtitle_format(subfile)) {
        case SubtitleFormat::ASS: return modify_ass(subfile, words);
        case SubtitleFormat::SUBRIP: return modify_srt(subfile, words);
        case SubtitleFormat::WEBVTT: return modify_vtt(subfile, words);
        case SubtitleFormat::NONE: break;
    }
    return std::string();
}

std::string overwrite_subs_file(const std::string& subfile, const ReplacementStep& words) {
    switch (subtitle_format(subfile)) {
        case SubtitleFormat::ASS: return overwrite_ass(subfile, words);
        case SubtitleFormat::SUBRIP: return overwrite_srt(subfile, words);
        case SubtitleFormat::WEBVTT: return overwrite_vtt(subfile, words);
        case SubtitleFormat::NONE: break;
    }
    return std::string();
}

}  // namespace

std::string modify_subs_file(const std::string& subfile, const std::string& replacementFile) {
    return modify_subs_file(subfile, ReplacementStep(replacementFile));
}

std::string overwrite_subs_file(const std::string& subfile, const std::string& replacementFile) {
    return overwrite_subs_file(subfile, ReplacementStep(replacementFile));
}

std::string modify_subs_file(const std::string& subfile, const Dictionary& dictionary) {
    return modify_subs_file(subfile, ReplacementStep(dictionary));
}

std::string overwrite_subs_file(const std::string& subfile, const Dictionary& dictionary) {
    return overwrite_subs_file(subfile, ReplacementStep(dictionary));
}

std::vector<Change> preview_subs_file(const std::string& subfile, const Dictionary& dictionary) {
    switch (subtitle_format(subfile)) {
        case SubtitleFormat::ASS: return preview_ass(subfile, dictionary);
        case SubtitleFormat::SUBRIP: return preview_srt(subfile, dictionary);
        case SubtitleFormat::WEBVTT: return preview_vtt(subfile, dictionary);
        case SubtitleFormat::NONE: break;
    }
    return {};
}

std::string_view replace_text(Replacer& replacer, std::string_view text, std::string& storage) {
    return replacer.apply(text, storage, ASS_SPELLING, read_ass_text);
}

}  // namespace modify_subs
