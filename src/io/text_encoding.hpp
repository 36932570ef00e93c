// Subtitle and words files as people have them: UTF-8, UTF-16 or UTF-32 with a byte-order mark,
// or a legacy code page. Everything downstream works on UTF-8; a rewrite goes back to the
// input's own encoding. Plain functions over byte strings, no shared state: every call makes
// its own detector and converters, so any number of threads may call at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace modify_subs {

enum class EncodingForm {
    UTF8,      // no mark and valid UTF-8, or a UTF-8 mark (kept in the text, as it always was)
    UTF16LE,   // the forms with a mark: the mark is not part of the decoded text
    UTF16BE,
    UTF32LE,
    UTF32BE,
    LEGACY,    // a code page that the detector guessed and that survived every check
    BYTES,     // none of the above: the bytes are used as they stand
};

struct TextEncoding {
    EncodingForm form = EncodingForm::UTF8;
    std::string code_page;  // the iconv name, for LEGACY only
};

struct DecodedText {
    TextEncoding encoding;
    std::string text;  // UTF-8, except for BYTES (the input unchanged)
};

// Decides a subtitle file's encoding from its raw bytes and decodes them to UTF-8:
//  1. a byte-order mark decides (the UTF-32 marks are tested before the UTF-16 ones, whose
//     first two bytes they share);
//  2. no mark and valid UTF-8: UTF-8, the bytes moved through without a copy;
//  3. otherwise the guess of guess_code_page, when it passes its checks;
//  4. otherwise BYTES.
DecodedText decode_subtitle_bytes(std::string bytes);

// The words file's bytes as the JSON reader should see them: a UTF-16/32 mark decodes the
// rest; UTF-8 (with or without its mark) stays as it is. Bytes that are not UTF-8 were typed in
// a legacy editor: they are decoded with the subtitle file's code page when it had one (so
// keys keep matching that file's texts), kept as they are when the subtitle file itself could
// not be decoded (the raw bytes of both then still match each other), and guessed otherwise.
std::string decode_words_bytes(std::string bytes, const TextEncoding& subtitle_encoding);

// `utf8` written in `encoding`, with that encoding's mark. When the text cannot be written in
// it (a character the code page lacks, or bytes that are not UTF-8 on their way to UTF-16/32),
// the whole text is written as UTF-8 behind a UTF-8 mark instead: nothing is ever dropped or
// substituted. UTF8 and BYTES give the text unchanged.
std::string encode_text(std::string utf8, const TextEncoding& encoding);

// --- The pieces, exposed for their tests and the export document ------------------------------

// The scalar value of the well-formed UTF-8 sequence at the start of `bytes` (not empty) and its
// length, or a length of 0 when there is none (a stray continuation byte, an overlong form, a
// surrogate, a value beyond U+10FFFF, or a sequence cut short).
struct Utf8Sequence {
    char32_t value;
    std::size_t length;
};
Utf8Sequence utf8_sequence(std::string_view bytes);

// The length of the longest prefix of `bytes` that is well-formed UTF-8 (no stray continuation
// byte, overlong form, surrogate, value beyond U+10FFFF or sequence cut short).
std::size_t well_formed_utf8_prefix(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Code units without their mark to UTF-8. One U+FFFD stands for each unpaired surrogate, for
// an incomplete unit at the end, and (UTF-32) for each value that is not a Unicode scalar
// value (a surrogate or beyond U+10FFFF). Never reads past the end.
std::string decode_utf16(std::string_view units, bool big_endian);
std::string decode_utf32(std::string_view units, bool big_endian);

// UTF-8 to code units without a mark; nullopt when `utf8` is not valid UTF-8.
std::optional<std::string> encode_utf16(std::string_view utf8, bool big_endian);
std::optional<std::string> encode_utf32(std::string_view utf8, bool big_endian);

// `bytes` converted by iconv from one encoding to another, or nullopt when iconv does not know
// either name, meets a sequence it cannot convert, or the input ends inside a sequence.
std::optional<std::string> convert_encoding(std::string_view bytes, const char* from,
                                            const char* to);

// The code page the detector (uchardet) sees in the whole of `bytes`, as iconv should read it:
// ISO-8859-1 as its superset WINDOWS-1252 and SHIFT_JIS as CP932 (iconv's SHIFT_JIS turns 0x5C
// into a yen sign, which would break every "\N" and override tag). Empty when it sees none.
std::string detect_code_page(std::string_view bytes);

// The legacy code page of `bytes` (detect_code_page) and the bytes decoded to UTF-8, or
// nullopt. The guess is used only when every ASCII byte decodes to itself and
// the decoded text encodes back to exactly `bytes`, so a wrong guess cannot change a byte the
// replacements leave alone.
std::optional<DecodedText> guess_code_page(std::string_view bytes);

}  // namespace modify_subs
