// The two core entries: a subtitle path goes to the pipeline its last four bytes name.
#pragma once

#include <string>
#include <string_view>

namespace modify_subs {

bool ends_with(std::string_view bytes, std::string_view suffix);

// ".ass" -> modify_ass, ".srt" -> modify_srt, anything else -> "". Byte for byte, so
// case-sensitive. Returns the path of the JSON file written, or "".
std::string modify_subs_file(const std::string& subfile, const std::string& replacementFile);

// ".ass" -> overwrite_ass, ".srt" -> overwrite_srt, anything else -> "".
std::string overwrite_subs_file(const std::string& subfile, const std::string& replacementFile);

}  // namespace modify_subs
