// The reference for the ASS pipelines' fixed cost: libass alone reading and parsing the file, as
// any program that loads an ASS file with libass does.
//
//   libass_parse SUBFILE
//
// Prints one line "BENCH_RESULT {"seconds": ..., "output": "-"}" with the wall time of reading
// the file's bytes, ass_library_init, ass_read_memory, ass_free_track and ass_library_done.
#include <ass/ass.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

void drop_message(int, const char*, va_list, void*) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: libass_parse SUBFILE\n");
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    std::vector<char> bytes;
    if (std::FILE* file = std::fopen(argv[1], "rb")) {
        char chunk[1 << 16];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        std::fclose(file);
    }
    const std::size_t size = bytes.size();
    bytes.push_back('\0');
    ASS_Library* library = ass_library_init();
    if (!library) return 1;
    ass_set_message_cb(library, drop_message, nullptr);
    ASS_Track* track = ass_read_memory(library, bytes.data(), size, nullptr);
    const bool parsed = track != nullptr && track->n_events > 0;
    if (track) ass_free_track(track);
    ass_library_done(library);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    if (!parsed) {
        std::fprintf(stderr, "libass_parse: no events in %s\n", argv[1]);
        return 1;
    }
    std::printf("BENCH_RESULT {\"seconds\": %.6f, \"output\": \"-\"}\n", elapsed.count());
    return 0;
}
