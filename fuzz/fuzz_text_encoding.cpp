// Deciding and decoding a file's text encoding over arbitrary bytes, and writing a text back.
// Besides crashes, reads past the end and sanitizer reports: every decoded text is UTF-8 (the
// bytes themselves when nothing decodes them); a guessed code page gives the input back byte for
// byte; a marked file's text survives being written back and read again; the UTF-16/32 decoders
// never grow a unit beyond what one character takes; the words-file decoding gives the input or
// UTF-8 whatever the subtitle file's encoding was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/text_encoding.hpp"

namespace {

using modify_subs::EncodingForm;
using modify_subs::TextEncoding;

void check_subtitle_decoding(const std::string& input) {
    modify_subs::DecodedText decoded = modify_subs::decode_subtitle_bytes(input);
    switch (decoded.encoding.form) {
        case EncodingForm::UTF8:
        case EncodingForm::BYTES:
            if (decoded.text != input) __builtin_trap();
            if (decoded.encoding.form == EncodingForm::UTF8 && !modify_subs::is_valid_utf8(input) &&
                input.compare(0, 3, "\xEF\xBB\xBF") != 0) {
                __builtin_trap();
            }
            return;
        case EncodingForm::LEGACY:
            if (!modify_subs::is_valid_utf8(decoded.text)) __builtin_trap();
            if (modify_subs::encode_text(decoded.text, decoded.encoding) != input) __builtin_trap();
            return;
        default: {
            if (!modify_subs::is_valid_utf8(decoded.text)) __builtin_trap();
            std::string written = modify_subs::encode_text(decoded.text, decoded.encoding);
            modify_subs::DecodedText again = modify_subs::decode_subtitle_bytes(written);
            if (again.encoding.form != decoded.encoding.form || again.text != decoded.text) {
                __builtin_trap();
            }
        }
    }
}

void check_unit_decoders(std::string_view input) {
    for (bool big_endian : {false, true}) {
        std::string utf16 = modify_subs::decode_utf16(input, big_endian);
        std::string utf32 = modify_subs::decode_utf32(input, big_endian);
        if (!modify_subs::is_valid_utf8(utf16) || !modify_subs::is_valid_utf8(utf32)) {
            __builtin_trap();
        }
        if (utf16.size() > input.size() / 2 * 3 + 3 || utf32.size() > input.size() + 3) {
            __builtin_trap();
        }
    }
}

void check_words_decoding(const std::string& input) {
    static const TextEncoding subtitles[] = {
        {EncodingForm::UTF8, ""}, {EncodingForm::BYTES, ""}, {EncodingForm::UTF16BE, ""},
        {EncodingForm::LEGACY, "WINDOWS-1252"}, {EncodingForm::LEGACY, "CP932"}};
    for (const TextEncoding& subtitle : subtitles) {
        std::string json = modify_subs::decode_words_bytes(input, subtitle);
        if (json != input && !modify_subs::is_valid_utf8(json)) __builtin_trap();
    }
}

void check_writing(const std::string& input) {
    // As a result text: UTF-16 takes it when it is UTF-8, and UTF-8 with a mark otherwise.
    std::string written = modify_subs::encode_text(input, TextEncoding{EncodingForm::UTF16LE, ""});
    std::string expected = modify_subs::is_valid_utf8(input)
                               ? "\xFF\xFE" + *modify_subs::encode_utf16(input, false)
                               : "\xEF\xBB\xBF" + input;
    if (written != expected) __builtin_trap();
    modify_subs::encode_text(input, TextEncoding{EncodingForm::LEGACY, "CP932"});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    check_subtitle_decoding(input);
    check_unit_decoders(input);
    check_words_decoding(input);
    check_writing(input);
    return 0;
}
