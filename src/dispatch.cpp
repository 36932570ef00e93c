#include "dispatch.hpp"

#include "ass/ass_pipelines.hpp"
#include "srt/srt_pipelines.hpp"

namespace modify_subs {

bool ends_with(std::string_view bytes, std::string_view suffix) {
    return suffix.size() <= bytes.size() && bytes.substr(bytes.size() - suffix.size()) == suffix;
}

std::string modify_subs_file(const std::string& subfile, const std::string& replacementFile) {
    if (ends_with(subfile, ".ass")) return modify_ass(subfile, replacementFile);
    if (ends_with(subfile, ".srt")) return modify_srt(subfile, replacementFile);
    return std::string();
}

std::string overwrite_subs_file(const std::string& subfile, const std::string& replacementFile) {
    if (ends_with(subfile, ".ass")) return overwrite_ass(subfile, replacementFile);
    if (ends_with(subfile, ".srt")) return overwrite_srt(subfile, replacementFile);
    return std::string();
}

}  // namespace modify_subs
