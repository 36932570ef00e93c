/*
 * Creates a libass library handle and installs a callback that discards every log message; a
 * failed initialisation skips the callback.
 */
#include "ass/libass_handles.hpp"

#include <cstdarg>

namespace modify_subs {

namespace {

void drop_libass_message(int, const char*, va_list, void*) {}

}  // namespace

LibraryHandle make_quiet_library() {
    LibraryHandle library(ass_library_init());
    if (library) ass_set_message_cb(library.get(), drop_libass_message, nullptr);
    return library;
}

}  // namespace modify_subs
