// The SubRip pipelines' one way of reporting a failure they handle themselves.
#pragma once

#include <string_view>

namespace modify_subs {

// One line on the process's own standard error (not Python's sys.stderr), flushed at once so
// that it appears before anything the caller prints next. Bytes are written as they are, so a
// path holding any byte is reported whole.
void report_srt_failure(std::string_view message);

}  // namespace modify_subs
