/*
 * Turns subtitle and words-file bytes into UTF-8 text, and turns edited UTF-8 back into the bytes
 * of the encoding it came from. decode_subtitle_bytes tries three things in order: a byte-order
 * mark, well-formed UTF-8, and a uchardet guess. The guess must decode with ASCII intact and
 * re-encode to the very same bytes; if all three fail, the bytes are kept as they are under the
 * BYTES form. The returned TextEncoding is what encode_text later reverses, and what
 * decode_words_bytes uses to read a legacy words file with the subtitle's code page. UTF-16 and
 * UTF-32 are converted by hand here, other code pages through iconv, and each iconv or uchardet
 * handle lives for one call.
 */
#include "io/text_encoding.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include <iconv.h>
#include <uchardet/uchardet.h>

#include "io/bytes.hpp"

namespace modify_subs {

namespace {

// The byte-order marks, in the order they are tested: the UTF-32LE mark begins with the
// UTF-16LE one, so the UTF-32 marks come first.
struct ByteOrderMark {
    EncodingForm form;
    std::string_view bytes;
};
// The UTF-32 marks are built with an explicit length because they contain NUL bytes, and building
// a view from a plain literal would stop at the first NUL.
constexpr ByteOrderMark BYTE_ORDER_MARKS[] = {
    {EncodingForm::UTF32LE, std::string_view("\xFF\xFE\x00\x00", 4)},
    {EncodingForm::UTF32BE, std::string_view("\x00\x00\xFE\xFF", 4)},
    {EncodingForm::UTF8, UTF8_BYTE_ORDER_MARK},
    {EncodingForm::UTF16LE, "\xFF\xFE"},
    {EncodingForm::UTF16BE, "\xFE\xFF"},
};

// The mark `bytes` starts with, or nullptr.
const ByteOrderMark* byte_order_mark(std::string_view bytes) {
    for (const ByteOrderMark& mark : BYTE_ORDER_MARKS) {
        // A view shorter than the mark fails starts_with, because substr keeps only the bytes that
        // exist.
        if (starts_with(bytes, mark.bytes)) return &mark;
    }
    return nullptr;
}

// The mark written in front of a text in `form`.
std::string_view mark_of(EncodingForm form) {
    // LEGACY and BYTES have no entry, so they get an empty mark. encode_text reaches this call
    // only for the four UTF-16 and UTF-32 forms.
    for (const ByteOrderMark& mark : BYTE_ORDER_MARKS) {
        if (mark.form == form) return mark.bytes;
    }
    return std::string_view();
}
// U+FFFD stands in for lone surrogates, out-of-range values and a trailing partial unit when
// decoding UTF-16 and UTF-32, so those decoders never fail.
constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

}  // namespace

// --- UTF-8 ------------------------------------------------------------------------------------

Utf8Sequence utf8_sequence(std::string_view bytes) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // The index is checked against the size, so a sequence cut off at the end of the input is
    // rejected instead of being read past the end.
    auto continuation = [&](size_t i) { return i < bytes.size() && (byte(i) & 0xC0) == 0x80; };
    auto bits = [&](size_t i) { return static_cast<char32_t>(byte(i) & 0x3F); };
    // Callers always pass a non-empty view, because byte 0 is read without a check.
    unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    // C0 and C1 are excluded because they could only encode values below 0x80. For example, C3 A9
    // gives (0x03 << 6) | 0x29 = 0xE9.
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (!continuation(1)) return {0, 0};
        return {static_cast<char32_t>(lead & 0x1F) << 6 | bits(1), 2};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return {0, 0};
        if (lead == 0xE0 && byte(1) < 0xA0) return {0, 0};   // overlong
        if (lead == 0xED && byte(1) >= 0xA0) return {0, 0};  // surrogate
        // E2 82 AC gives 0x2 << 12 | 0x02 << 6 | 0x2C = 0x20AC.
        return {static_cast<char32_t>(lead & 0x0F) << 12 | bits(1) << 6 | bits(2), 3};
    }
    // No lead from F5 upward is accepted, since any value it encoded would exceed U+10FFFF.
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return {0, 0};
        if (lead == 0xF0 && byte(1) < 0x90) return {0, 0};   // overlong
        if (lead == 0xF4 && byte(1) >= 0x90) return {0, 0};  // beyond U+10FFFF
        return {static_cast<char32_t>(lead & 0x07) << 18 | bits(1) << 12 | bits(2) << 6 | bits(3),
                4};
    }
    // Stray continuation bytes 80 to BF and the leads C0, C1 and F5 to FF all end here with length
    // 0.
    return {0, 0};
}

namespace {

// Writes one to four bytes according to the value's range. Every caller in this file passes a
// value no greater than 0x10FFFF.
void append_utf8(std::string& out, char32_t value) {
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xC0 | value >> 6));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | value >> 12));
        out.push_back(static_cast<char>(0x80 | (value >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | value >> 18));
        out.push_back(static_cast<char>(0x80 | (value >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

// --- UTF-16 and UTF-32 code units -------------------------------------------------------------

uint32_t read_unit(const unsigned char* unit, size_t size, bool big_endian) {
    // For little-endian input the last byte is the most significant. So FF FE read as a 2-byte
    // little-endian unit gives 0xFEFF.
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        value |= static_cast<uint32_t>(unit[big_endian ? i : size - 1 - i]) << (8 * (size - 1 - i));
    }
    return value;
}

// The inverse of read_unit: little-endian puts the low byte first, so 0x20AC becomes AC 20.
void append_unit(std::string& out, uint32_t value, size_t size, bool big_endian) {
    for (size_t i = 0; i < size; ++i) {
        size_t shift = 8 * (big_endian ? size - 1 - i : i);
        out.push_back(static_cast<char>(value >> shift & 0xFF));
    }
}

bool is_high_surrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Calls `each` with every scalar value of `utf8`; false, having stopped, at bytes that are not
// UTF-8.
template <typename Each>
bool for_each_scalar_value(std::string_view utf8, Each each) {
    // Stops at the first bad sequence, after `each` has already run for the characters before it.
    // The encoders then discard that partial output by returning nullopt.
    while (!utf8.empty()) {
        Utf8Sequence sequence = utf8_sequence(utf8);
        if (sequence.length == 0) return false;
        each(sequence.value);
        utf8.remove_prefix(sequence.length);
    }
    return true;
}

// --- iconv and uchardet, each owned for one call ----------------------------------------------

struct IconvClose {
    // Closing in the deleter releases the descriptor on every return path of the converters.
    void operator()(void* descriptor) const { iconv_close(static_cast<iconv_t>(descriptor)); }
};
using IconvHandle = std::unique_ptr<void, IconvClose>;

// iconv_open takes the target first, while this helper takes the source first. An unsupported pair
// comes back as (iconv_t)-1 and is turned into an empty handle.
IconvHandle open_converter(const char* from, const char* to) {
    iconv_t descriptor = iconv_open(to, from);
    if (descriptor == reinterpret_cast<iconv_t>(-1)) return IconvHandle();
    return IconvHandle(descriptor);
}

struct UchardetDelete {
    void operator()(uchardet* detector) const { uchardet_delete(detector); }
};
using UchardetHandle = std::unique_ptr<uchardet, UchardetDelete>;

// `bytes` decoded from `code_page` to UTF-8, or nullopt when a byte does not decode or an ASCII
// byte that starts a character does not decode to itself. The delimiters the formats are made
// of are ASCII and must not be misread: this fails iconv's SHIFT_JIS (0x5C is a yen sign) and
// every encoding that shifts between character sets with ASCII bytes (ISO-2022-*, HZ, UTF-7),
// whatever its state. Runs of ASCII go through iconv in one call each, every other character in
// a call of its own, so that each step's input and output can be compared.
std::optional<std::string> decode_keeping_ascii(std::string_view bytes, const char* code_page) {
    IconvHandle converter = open_converter(code_page, "UTF-8");
    if (!converter) return std::nullopt;
    iconv_t descriptor = static_cast<iconv_t>(converter.get());
    auto is_ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };

    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    char* in = const_cast<char*>(bytes.data());  // iconv only reads through it
    const char* end = bytes.data() + bytes.size();
    while (in != end) {
        const char* start = in;
        if (is_ascii(*in)) {
            size_t run = 1;
            while (start + run != end && is_ascii(start[run])) ++run;
            // A 256-byte buffer fits a chunk exactly when each ASCII byte decodes to one byte. A
            // run of 600 bytes goes through in chunks of 256, 256 and 88.
            char decoded[256];
            for (size_t done = 0; done < run;) {
                size_t in_left = std::min(run - done, sizeof decoded);
                size_t piece = in_left;
                char* out_next = decoded;
                size_t out_left = sizeof decoded;
                size_t result = iconv(descriptor, &in, &in_left, &out_next, &out_left);
                // Each chunk must convert wholly, with no substitution, into exactly as many bytes
                // as it had and into the same bytes. A code page that turns 0x5C into a multi-byte
                // character fails one of these tests.
                if (result != 0 || in_left != 0 || out_left != sizeof decoded - piece ||
                    std::memcmp(decoded, start + done, piece) != 0) {
                    return std::nullopt;
                }
                out.append(decoded, piece);
                done += piece;
            }
            continue;
        }
        // One character: its bytes are known once iconv stops asking for more.
        char decoded[32];
        char* out_next = decoded;
        size_t out_left = sizeof decoded;
        // Offers the character's first byte, then two, and so on until iconv consumes them. EINVAL
        // with nothing consumed means the sequence is still incomplete. More than 8 bytes, or
        // running out of input, fails the decode.
        for (size_t length = 1;; ++length) {
            if (length > static_cast<size_t>(end - start) || length > 8) return std::nullopt;
            size_t in_left = length;
            size_t result = iconv(descriptor, &in, &in_left, &out_next, &out_left);
            // Once `in` has moved, the whole offered length must be consumed without substitution.
            // Otherwise the character's bytes would not be known.
            if (in != start) {
                if (result != 0 || in_left != 0) return std::nullopt;
                break;
            }
            // Any other outcome, such as EILSEQ for a byte that belongs to no character, fails the
            // whole decode.
            if (result != static_cast<size_t>(-1) || errno != EINVAL) return std::nullopt;
        }
        // out_next and out_left carry over between tries, so this appends everything written for
        // the character.
        out.append(decoded, sizeof decoded - out_left);
    }
    return out;
}

// Used when a text cannot be written back in its own encoding: it goes out as UTF-8 behind a UTF-8
// mark, which decode_subtitle_bytes recognises first.
std::string with_utf8_mark(std::string_view utf8) {
    std::string out;
    out.reserve(UTF8_BYTE_ORDER_MARK.size() + utf8.size());
    out.append(UTF8_BYTE_ORDER_MARK).append(utf8);
    return out;
}

}  // namespace

// Returns the length of the longest well-formed prefix. For example, "ab\xC3" gives 2, because the
// cut-off sequence starting at C3 has length 0.
std::size_t well_formed_utf8_prefix(std::string_view bytes) {
    const char* begin = bytes.data();
    const char* p = begin;
    const char* end = p + bytes.size();
    while (p != end) {
        // Runs of ASCII, eight bytes at a time: nearly every subtitle byte is one.
        while (end - p >= 8) {
            uint64_t chunk;
            // memcpy gives an unaligned-safe 8-byte load, and the mask tests the top bit of all
            // eight bytes at once.
            std::memcpy(&chunk, p, sizeof chunk);
            // A chunk holding any byte at or above 0x80 ends the fast path, and the byte-by-byte
            // code below resumes at that chunk's start.
            if (chunk & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p == end) break;
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        size_t length = utf8_sequence(std::string_view(p, static_cast<size_t>(end - p))).length;
        if (length == 0) break;
        p += length;
    }
    return static_cast<std::size_t>(p - begin);
}

bool is_valid_utf8(std::string_view bytes) { return well_formed_utf8_prefix(bytes) == bytes.size(); }

std::string decode_utf16(std::string_view units, bool big_endian) {
    const auto* data = reinterpret_cast<const unsigned char*>(units.data());
    size_t count = units.size() / 2;
    std::string out;
    out.reserve(units.size() + units.size() / 2);
    for (size_t i = 0; i < count; ++i) {
        uint32_t unit = read_unit(data + 2 * i, 2, big_endian);
        if (is_high_surrogate(unit) && i + 1 < count) {
            uint32_t next = read_unit(data + 2 * (i + 1), 2, big_endian);
            if (is_low_surrogate(next)) {
                // A high surrogate followed by a low one combines. For example, D83D DE00 gives
                // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate outside a pair becomes U+FFFD, and that includes a high surrogate in the
        // last unit.
        append_utf8(out, is_high_surrogate(unit) || is_low_surrogate(unit) ? REPLACEMENT_CHARACTER
                                                                           : unit);
    }
    // An odd final byte is half a unit and also becomes U+FFFD.
    if (units.size() % 2 != 0) append_utf8(out, REPLACEMENT_CHARACTER);
    return out;
}

std::string decode_utf32(std::string_view units, bool big_endian) {
    const auto* data = reinterpret_cast<const unsigned char*>(units.data());
    size_t count = units.size() / 4;
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < count; ++i) {
        uint32_t value = read_unit(data + 4 * i, 4, big_endian);
        // Values above 0x10FFFF or in the surrogate range are not scalar values and become U+FFFD.
        bool scalar = value <= 0x10FFFF && !is_high_surrogate(value) && !is_low_surrogate(value);
        append_utf8(out, scalar ? value : REPLACEMENT_CHARACTER);
    }
    // One to three leftover bytes at the end become a single U+FFFD.
    if (units.size() % 4 != 0) append_utf8(out, REPLACEMENT_CHARACTER);
    return out;
}

std::optional<std::string> encode_utf16(std::string_view utf8, bool big_endian) {
    std::string out;
    out.reserve(2 * utf8.size());
    bool valid = for_each_scalar_value(utf8, [&](char32_t value) {
        if (value < 0x10000) {
            append_unit(out, value, 2, big_endian);
        } else {
            // Reverses decode_utf16. For example, 0x1F600 minus 0x10000 is 0xF600, which splits
            // into 0x3D and 0x200, giving D83D DE00.
            append_unit(out, 0xD800 + ((value - 0x10000) >> 10), 2, big_endian);
            append_unit(out, 0xDC00 + ((value - 0x10000) & 0x3FF), 2, big_endian);
        }
    });
    if (!valid) return std::nullopt;
    return out;
}

std::optional<std::string> encode_utf32(std::string_view utf8, bool big_endian) {
    std::string out;
    // Each input byte yields at most one 4-byte unit, so this reservation covers the worst case.
    out.reserve(4 * utf8.size());
    bool valid = for_each_scalar_value(
        utf8, [&](char32_t value) { append_unit(out, value, 4, big_endian); });
    if (!valid) return std::nullopt;
    return out;
}

std::optional<std::string> convert_encoding(std::string_view bytes, const char* from,
                                            const char* to) {
    IconvHandle converter = open_converter(from, to);
    if (!converter) return std::nullopt;
    iconv_t descriptor = static_cast<iconv_t>(converter.get());

    // Starts at one and a half times the input plus 16 bytes, and doubles on E2BIG. `written` is
    // recomputed before each resize, so output already converted stays in place.
    std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
    // iconv takes a non-const input pointer but only reads through it.
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    size_t written = 0;
    // The input, then a flush that ends a stateful output in its initial shift state.
    for (bool flushing = false;;) {
        char* out_next = &out[written];
        size_t out_left = out.size() - written;
        // With a null input, iconv writes whatever sequence returns a stateful target to its
        // initial state.
        size_t result = flushing ? iconv(descriptor, nullptr, nullptr, &out_next, &out_left)
                                 : iconv(descriptor, &in, &in_left, &out_next, &out_left);
        written = out.size() - out_left;
        if (result == static_cast<size_t>(-1)) {
            if (errno != E2BIG) return std::nullopt;  // EILSEQ, or EINVAL: cut short at the end
            out.resize(2 * out.size());
            continue;
        }
        // A positive count means iconv substituted something it could not convert exactly.
        if (result != 0) return std::nullopt;
        if (flushing) break;
        flushing = true;
    }
    // The buffer is oversized, so it is cut back to the bytes iconv actually produced.
    out.resize(written);
    return out;
}

// Returns uchardet's charset name in ASCII upper case. It returns "" when the detector cannot be
// created, rejects the data, or names no charset.
std::string detect_code_page(std::string_view bytes) {
    UchardetHandle detector(uchardet_new());
    if (!detector) return std::string();
    if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) return std::string();
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    std::string charset = name ? name : "";
    for (char& c : charset) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // The Windows supersets, read in their place as browsers do.
    if (charset == "ISO-8859-1") return "WINDOWS-1252";
    if (charset == "SHIFT_JIS") return "CP932";
    return charset;
}

// A guess is kept only if decoding keeps ASCII intact and re-encoding gives back the exact input.
// That way encode_text can restore an unchanged file byte for byte.
std::optional<DecodedText> guess_code_page(std::string_view bytes) {
    std::string code_page = detect_code_page(bytes);
    if (code_page.empty()) return std::nullopt;
    std::optional<std::string> decoded = decode_keeping_ascii(bytes, code_page.c_str());
    if (!decoded) return std::nullopt;
    std::optional<std::string> again = convert_encoding(*decoded, "UTF-8", code_page.c_str());
    if (!again || *again != bytes) return std::nullopt;
    return DecodedText{TextEncoding{EncodingForm::LEGACY, std::move(code_page)}, std::move(*decoded)};
}

namespace {

// The UTF-16 or UTF-32 code units after a mark of that form, as UTF-8.
std::string decode_units(std::string_view units, EncodingForm form) {
    switch (form) {
        case EncodingForm::UTF16LE: return decode_utf16(units, false);
        case EncodingForm::UTF16BE: return decode_utf16(units, true);
        case EncodingForm::UTF32LE: return decode_utf32(units, false);
        case EncodingForm::UTF32BE: return decode_utf32(units, true);
        default: return std::string(units);
    }
}

}  // namespace

DecodedText decode_subtitle_bytes(std::string bytes) {
    std::string_view view(bytes);
    if (const ByteOrderMark* mark = byte_order_mark(view)) {
        // A UTF-8 mark stays in the text, as it always did.
        if (mark->form == EncodingForm::UTF8) return DecodedText{TextEncoding{}, std::move(bytes)};
        // For UTF-16 and UTF-32 the mark is stripped but its form is kept, so encode_text puts the
        // same mark back.
        return DecodedText{TextEncoding{mark->form, std::string()},
                           decode_units(view.substr(mark->bytes.size()), mark->form)};
    }
    if (is_valid_utf8(view)) return DecodedText{TextEncoding{}, std::move(bytes)};
    if (std::optional<DecodedText> guessed = guess_code_page(view)) return std::move(*guessed);
    // Bytes that are neither marked, nor UTF-8, nor a confirmed guess keep the BYTES form, and
    // encode_text writes them back unchanged.
    return DecodedText{TextEncoding{EncodingForm::BYTES, std::string()}, std::move(bytes)};
}

// Follows the subtitle order, except that an unmarked non-UTF-8 words file is first read with the
// subtitle's own code page and only then guessed. It records no encoding, and when nothing fits it
// returns the bytes unchanged.
std::string decode_words_bytes(std::string bytes, const TextEncoding& subtitle_encoding) {
    std::string_view view(bytes);
    if (const ByteOrderMark* mark = byte_order_mark(view)) {
        // A UTF-8 mark stays at the front of the returned text.
        if (mark->form == EncodingForm::UTF8) return bytes;
        return decode_units(view.substr(mark->bytes.size()), mark->form);
    }
    if (is_valid_utf8(view)) return bytes;
    switch (subtitle_encoding.form) {
        case EncodingForm::LEGACY:
            // convert_encoding rejects any substitution, so a code page that does not fit the
            // whole file falls through to the guess.
            if (std::optional<std::string> decoded = convert_encoding(
                    view, subtitle_encoding.code_page.c_str(), "UTF-8")) {
                return std::move(*decoded);
            }
            break;
        case EncodingForm::BYTES:
            // A subtitle kept as raw bytes keeps the words file raw too, with no guess attempted.
            return bytes;
        default:
            break;
    }
    if (std::optional<DecodedText> guessed = guess_code_page(view)) return std::move(guessed->text);
    return bytes;
}

std::string encode_text(std::string utf8, const TextEncoding& encoding) {
    std::optional<std::string> units;
    switch (encoding.form) {
        case EncodingForm::UTF8:
        case EncodingForm::BYTES:
            // UTF-8 and BYTES texts are written exactly as given.
            return utf8;
        case EncodingForm::UTF16LE: units = encode_utf16(utf8, false); break;
        case EncodingForm::UTF16BE: units = encode_utf16(utf8, true); break;
        case EncodingForm::UTF32LE: units = encode_utf32(utf8, false); break;
        case EncodingForm::UTF32BE: units = encode_utf32(utf8, true); break;
        case EncodingForm::LEGACY:
            units = convert_encoding(utf8, "UTF-8", encoding.code_page.c_str());
            // A legacy code page is written without any mark.
            if (units) return std::move(*units);
            break;
    }
    // A text that cannot be encoded, such as a character the code page lacks or input that is not
    // UTF-8 for the UTF-16 and UTF-32 forms, is written as UTF-8 behind a UTF-8 mark instead of
    // failing.
    if (!units) return with_utf8_mark(utf8);
    // The form's own mark goes in front of the UTF-16 or UTF-32 units, as decode_subtitle_bytes
    // found it.
    units->insert(0, mark_of(encoding.form));
    return std::move(*units);
}

}  // namespace modify_subs
