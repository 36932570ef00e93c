// The one way a pipeline reports a failure it handles itself.
#pragma once

#include <cstdio>
#include <string_view>

namespace modify_subs {

// One line on the process's own stream (not Python's sys.stdout or sys.stderr), flushed at once
// so that it appears before anything the caller prints next. Bytes are written as they are, so
// a path holding any byte is reported whole. Safe to call from several threads at once: each
// line reaches the stream whole.
void report_line(std::FILE* stream, std::string_view message);

}  // namespace modify_subs
