#include "core/output.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "io/bytes.hpp"
#include "io/text_encoding.hpp"

namespace modify_subs {

std::string delocalized_output_path(std::string_view subfile, std::string_view extension) {
    size_t slash = subfile.rfind('/');
    size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    std::string_view directory = subfile.substr(0, name_start);
    std::string_view name = subfile.substr(name_start);

    std::string path;
    path.reserve(subfile.size() + DELOCALIZED_PREFIX.size() + extension.size());
    path.append(directory).append(DELOCALIZED_PREFIX);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        path.append(name);
    } else {
        path.append(name.substr(0, dot)).append(extension);
    }
    return path;
}

std::string_view file_extension(std::string_view path) {
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

namespace {

// --- JSON strings -----------------------------------------------------------------------------

constexpr std::uint64_t every_byte(unsigned char byte) { return 0x0101010101010101ULL * byte; }

// Whether any of the eight bytes of `chunk` is below 0x20, above 0x7F, '"' or '\\': the bytes a
// JSON string cannot hold as they are.
bool needs_escape(std::uint64_t chunk) {
    const std::uint64_t high = every_byte(0x80);
    auto has_zero_byte = [high](std::uint64_t x) { return (x - every_byte(0x01)) & ~x & high; };
    // Below 0x20, for the bytes that are not above 0x7F (those are caught by their high bit).
    const std::uint64_t control = (chunk - every_byte(0x20)) & ~chunk & high;
    return ((chunk & high) | control | has_zero_byte(chunk ^ every_byte('"')) |
            has_zero_byte(chunk ^ every_byte('\\'))) != 0;
}

bool needs_escape(unsigned char byte) { return byte < 0x20 || byte > 0x7F || byte == '"' || byte == '\\'; }

// The length of the run of bytes at the start of [p, end) that go into a JSON string as they
// are: nearly every byte of a subtitle text, so eight are tested at a time.
std::size_t plain_run(const char* p, const char* end) {
    const char* start = p;
    for (std::uint64_t chunk; end - p >= 8; p += 8) {
        std::memcpy(&chunk, p, sizeof chunk);
        if (needs_escape(chunk)) break;
    }
    while (p != end && !needs_escape(static_cast<unsigned char>(*p))) ++p;
    return static_cast<std::size_t>(p - start);
}

// The escapes write through a pointer into room made beforehand (append_within): an ASS text
// holds a backslash in every override tag.
char* put_u_escape(char* out, unsigned unit) {
    static constexpr char HEX[] = "0123456789abcdef";
    out[0] = '\\';
    out[1] = 'u';
    out[2] = HEX[unit >> 12 & 0xF];
    out[3] = HEX[unit >> 8 & 0xF];
    out[4] = HEX[unit >> 4 & 0xF];
    out[5] = HEX[unit & 0xF];
    return out + 6;
}

// A character outside ASCII, as one \u escape or a surrogate pair. jsoncpp takes the low 20
// bits of what lies above U+FFFF, so a value beyond U+10FFFF wraps as it did there.
char* put_code_point(char* out, unsigned code_point) {
    if (code_point < 0x10000) return put_u_escape(out, code_point);
    code_point -= 0x10000;
    out = put_u_escape(out, 0xD800 + (code_point >> 10 & 0x3FF));
    return put_u_escape(out, 0xDC00 + (code_point & 0x3FF));
}

char* put_two(char* out, char first, char second) {
    out[0] = first;
    out[1] = second;
    return out + 2;
}

// The escape of an ASCII byte that needs one; nullptr for a byte above 0x7F.
char* put_ascii_escape(char* out, unsigned char byte) {
    switch (byte) {
        case '"': return put_two(out, '\\', '"');
        case '\\': return put_two(out, '\\', '\\');
        case '\b': return put_two(out, '\\', 'b');
        case '\f': return put_two(out, '\\', 'f');
        case '\n': return put_two(out, '\\', 'n');
        case '\r': return put_two(out, '\\', 'r');
        case '\t': return put_two(out, '\\', 't');
        default: break;
    }
    return byte < 0x80 ? put_u_escape(out, byte) : nullptr;
}

constexpr unsigned REPLACEMENT_CODE_POINT = 0xFFFD;

// The character jsoncpp's writer reads at the start of [p, end) (whose first byte is above
// 0x7F), and how many bytes it takes: the lead byte alone says how many, the bytes after it
// are not checked.
std::pair<unsigned, std::size_t> jsoncpp_code_point(const char* p, const char* end) {
    auto byte = [p](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(p[i])); };
    const std::size_t available = static_cast<std::size_t>(end - p);
    const unsigned lead = byte(0);
    if (lead < 0xE0) {
        if (available < 2) return {REPLACEMENT_CODE_POINT, 1};
        unsigned value = (lead & 0x1F) << 6 | (byte(1) & 0x3F);
        return {value < 0x80 ? REPLACEMENT_CODE_POINT : value, 2};
    }
    if (lead < 0xF0) {
        if (available < 3) return {REPLACEMENT_CODE_POINT, 1};
        unsigned value = (lead & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
        bool surrogate = value >= 0xD800 && value <= 0xDFFF;
        return {surrogate || value < 0x800 ? REPLACEMENT_CODE_POINT : value, 3};
    }
    if (lead < 0xF8) {
        if (available < 4) return {REPLACEMENT_CODE_POINT, 1};
        unsigned value = (lead & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
                         (byte(3) & 0x3F);
        return {value < 0x10000 ? REPLACEMENT_CODE_POINT : value, 4};
    }
    return {REPLACEMENT_CODE_POINT, 1};
}

// The character at the start of [p, end) (whose first byte is above 0x7F) when it is
// well-formed UTF-8, or U+FFFD for that one byte.
std::pair<unsigned, std::size_t> well_formed_code_point(const char* p, const char* end) {
    Utf8Sequence sequence = utf8_sequence(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (sequence.length == 0) return {REPLACEMENT_CODE_POINT, 1};
    return {static_cast<unsigned>(sequence.value), sequence.length};
}

// The escapes of [p, stop) (and of the character that starts before `stop` and ends after it),
// written at `out`; `p` is left where they end. A character is read up to `end`, never cut
// at `stop`. Room for 6 bytes a byte is enough: a control byte's \u escape, the \ufffd of a byte
// that is not UTF-8; a character of four bytes takes twelve.
template <typename ReadCodePoint>
char* put_escaped(char* out, const char*& p, const char* stop, const char* end, ReadCodePoint read_code_point) {
    while (p < stop) {
        std::size_t run = plain_run(p, stop);
        std::memcpy(out, p, run);
        out += run;
        p += run;
        if (p == stop) break;
        if (char* escaped = put_ascii_escape(out, static_cast<unsigned char>(*p))) {
            out = escaped;
            ++p;
            continue;
        }
        auto [code_point, length] = read_code_point(p, end);
        out = put_code_point(out, code_point);
        p += length;
    }
    return out;
}

// The room put_escaped needs for `size` bytes, with the character that may run past them.
std::size_t escaped_room(std::size_t size) { return 6 * size + 12; }

// A string is written a piece of at most this many bytes at a time, so that the room made for
// a piece stays small however long the string (a SubRip text line of 50 MB).
constexpr std::size_t PIECE = 16 * 1024;

template <typename ReadCodePoint>
void append_quoted(std::string& out, std::string_view bytes, ReadCodePoint read_code_point) {
    out.push_back('"');
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const char* stop = p + std::min(static_cast<std::size_t>(end - p), PIECE);
        append_within(out, escaped_room(static_cast<std::size_t>(stop - p)),
                      [&](char* at) { return put_escaped(at, p, stop, end, read_code_point); });
    }
    out.push_back('"');
}

// One member of the document: ",\n  " (none before the first), the quoted name, " : " and the
// quoted text. A member of one piece, as nearly all are, is written into room made for it once.
void append_member(std::string& out, bool first, std::string_view name, std::string_view text) {
    if (name.size() + text.size() > PIECE) {
        out.append(first ? "\n  " : ",\n  ");
        append_quoted(out, name, jsoncpp_code_point);
        out.append(" : ");
        append_quoted(out, text, well_formed_code_point);
        return;
    }
    append_within(out, 11 + escaped_room(name.size()) + escaped_room(text.size()), [&](char* at) {
        if (!first) *at++ = ',';
        at = put_bytes(at, "\n  \"");
        const char* p = name.data();
        at = put_escaped(at, p, p + name.size(), p + name.size(), jsoncpp_code_point);
        at = put_bytes(at, "\" : \"");
        p = text.data();
        at = put_escaped(at, p, p + text.size(), p + text.size(), well_formed_code_point);
        *at++ = '"';
        return at;
    });
}

// A key's first eight bytes as a number that orders as the bytes do (zeros after a shorter
// key): the keys the pipelines make, cue and event numbers, differ there.
std::uint64_t order_prefix(std::string_view key) {
    unsigned char bytes[8] = {};
    if (!key.empty()) std::memcpy(bytes, key.data(), std::min<std::size_t>(key.size(), sizeof bytes));
    std::uint64_t prefix = 0;
    for (unsigned char byte : bytes) prefix = prefix << 8 | byte;
    return prefix;
}

}  // namespace

void append_json_string(std::string& out, std::string_view bytes) {
    append_quoted(out, bytes, jsoncpp_code_point);
}

void append_json_text(std::string& out, std::string_view text) {
    append_quoted(out, text, well_formed_code_point);
}

// --- The export document ----------------------------------------------------------------------

ExportDocument::ExportDocument(std::size_t text_bytes, std::size_t members) {
    bytes_.reserve(text_bytes);
    members_.reserve(members);
}

void ExportDocument::set(std::string_view key, std::string_view text) {
    const std::size_t key_at = bytes_.size();
    bytes_.append(key);
    const std::size_t text_at = bytes_.size();
    bytes_.append(text);
    members_.push_back(Member{key_at, key.size(), nullptr, text_at, text.size()});
    text_bytes_ += text.size();
}

void ExportDocument::set_lent(std::string_view key, std::string_view text) {
    const std::size_t key_at = bytes_.size();
    bytes_.append(key);
    // A text with no bytes has nothing to lend (and may have no address).
    const char* lent = text.empty() ? nullptr : text.data();
    members_.push_back(Member{key_at, key.size(), lent, bytes_.size(), text.size()});
    text_bytes_ += text.size();
}

std::string_view ExportDocument::key(const Member& member) const {
    return std::string_view(bytes_).substr(member.key_at, member.key_size);
}

std::string_view ExportDocument::text(const Member& member) const {
    if (member.lent) return std::string_view(member.lent, member.text_size);
    return std::string_view(bytes_).substr(member.text_at, member.text_size);
}

// The members to write, in byte order of their keys, each key once with the text it was set to
// last: jsoncpp kept its members in a std::map ordered that way. The order of the first eight
// bytes comes from a radix sort, a byte a pass (passes where every key has the same byte are
// skipped), which keeps members of one prefix in the order they were set; only those runs are
// then ordered by their whole keys.
std::vector<std::size_t> ExportDocument::written_order() const {
    struct Entry {
        std::uint64_t prefix;
        std::size_t member;
    };
    const std::size_t count = members_.size();
    std::vector<Entry> entries(count);
    for (std::size_t i = 0; i < count; ++i) entries[i] = Entry{order_prefix(key(members_[i])), i};
    std::vector<Entry> sorted(count);
    for (unsigned shift = 0; shift < 64; shift += 8) {
        auto digit = [shift](const Entry& entry) { return static_cast<std::size_t>(entry.prefix >> shift & 0xFF); };
        std::size_t starts[257] = {};
        for (const Entry& entry : entries) ++starts[digit(entry) + 1];
        if (count == 0 || starts[digit(entries[0]) + 1] == count) continue;
        for (std::size_t d = 1; d < 257; ++d) starts[d] += starts[d - 1];
        for (const Entry& entry : entries) sorted[starts[digit(entry)]++] = entry;
        entries.swap(sorted);
    }
    auto by_key = [this](const Entry& a, const Entry& b) { return key(members_[a.member]) < key(members_[b.member]); };
    for (std::size_t run = 0, end; run < count; run = end) {
        for (end = run + 1; end < count && entries[end].prefix == entries[run].prefix; ++end) {
        }
        if (end - run > 1) std::stable_sort(entries.begin() + run, entries.begin() + end, by_key);
    }
    std::vector<std::size_t> order;
    order.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Of the entries of one key, now side by side, the last one set.
        bool superseded = i + 1 < count && entries[i].prefix == entries[i + 1].prefix &&
                          key(members_[entries[i].member]) == key(members_[entries[i + 1].member]);
        if (!superseded) order.push_back(entries[i].member);
    }
    return order;
}

std::string ExportDocument::json() const {
    if (members_.empty()) return "null";
    std::string json;
    // The keys and texts, about 12 bytes of quotes, colon, comma and indent a member, room for
    // the escapes of a text with some line breaks, quotes or ASS override tags, and the room
    // the last member is written into.
    json.reserve(bytes_.size() + text_bytes_ + text_bytes_ / 8 + 12 * members_.size() +
                 2 * escaped_room(PIECE));
    json.push_back('{');
    bool first = true;
    for (std::size_t member : written_order()) {
        append_member(json, first, key(members_[member]), text(members_[member]));
        first = false;
    }
    json.append("\n}");
    return json;
}

}  // namespace modify_subs
