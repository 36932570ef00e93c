// The words-file loader over arbitrary file contents: it must return a map or throw a standard
// exception, never crash, hang or exhaust the stack (deeply nested JSON included).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "core/replacement_words.hpp"
#include "scratch_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::ScratchFile words("words.json");
    words.write(data, size);
    try {
        modify_subs::ReplacementMap map = modify_subs::load_replacement_words(words.path());
        // Touch every byte, so that a key or value pointing at freed or foreign memory shows.
        size_t sum = 0;
        for (const auto& [key, value] : map) {
            for (char c : key) sum += static_cast<unsigned char>(c);
            for (char c : value) sum += static_cast<unsigned char>(c);
        }
        volatile size_t sink = sum;
        (void)sink;
    } catch (const std::exception&) {
        // Unreadable documents, wrong roots and wrong value types are the loader's documented
        // failures; only something that is not a std::exception would be a fault.
    }
    return 0;
}
