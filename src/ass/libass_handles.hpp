// Owning handles for the libass objects a pipeline obtains.
#pragma once

#include <memory>

#include <ass/ass.h>

namespace modify_subs {

// Calls libass's own release function for the object a handle owns.
template <auto Release>
struct LibassRelease {
    template <typename T>
    void operator()(T* object) const { Release(object); }
};

// The one handle type for libass objects. Declare a pipeline's handles in the order library,
// renderer, track: scope exit then releases them track first and library last, which is the
// order libass needs (a track and a renderer refer to their library).
template <typename T, auto Release>
using LibassHandle = std::unique_ptr<T, LibassRelease<Release>>;

using LibraryHandle = LibassHandle<ASS_Library, ass_library_done>;
using RendererHandle = LibassHandle<ASS_Renderer, ass_renderer_done>;
using TrackHandle = LibassHandle<ASS_Track, ass_free_track>;

// A fresh library whose log lines are dropped (libass writes them to standard error by
// default, and the module's only messages are its own), or an empty handle when libass cannot
// be initialised.
LibraryHandle make_quiet_library();

}  // namespace modify_subs
