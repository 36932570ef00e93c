// Traceback entries that point into the binding source, so a failing call shows where in
// modify_subs.cpp it failed rather than ending at the caller's line.
#pragma once

namespace modify_subs {

// Adds one frame for `function_name` at `line` of "modify_subs.cpp" to the pending exception's
// traceback, leaving the exception itself unchanged. If the frame cannot be made, the pending
// exception is kept without it.
void add_traceback_entry(const char* function_name, int line);

}  // namespace modify_subs
