// Whole-file reading and writing shared by every pipeline.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace modify_subs {

// The whole file as raw bytes, or nullopt when it cannot be opened or read. A path with an
// embedded NUL byte is refused rather than silently truncated to a different file, and so are
// a directory and a device.
std::optional<std::string> read_whole_file(const std::string& path);

// Writes `bytes` to `path` so that an existing file of that name is only ever replaced by a
// complete one: the bytes go to a fresh file beside it, which is then renamed over it. Returns
// false, leaving nothing behind, when the file cannot be written (missing directory, a
// directory of that name, no permission, an embedded NUL byte in the path).
bool write_output_file(const std::string& path, std::string_view bytes);

// write_output_file for the SubRip and WebVTT pipelines, which say on standard error when it
// fails ("Could not open the output file: PATH"). Returns `path`, or "" after that message.
// They build an output whole in memory before writing it, so a failing pattern leaves no
// half-written file and never clobbers an earlier output of the same name.
std::string write_output_or_report(const std::string& path, std::string_view bytes);

}  // namespace modify_subs
