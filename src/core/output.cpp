#include "core/output.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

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

void append_u_escape(std::string& out, unsigned unit) {
    static constexpr char HEX[] = "0123456789abcdef";
    const char escape[6] = {'\\', 'u', HEX[unit >> 12 & 0xF], HEX[unit >> 8 & 0xF], HEX[unit >> 4 & 0xF],
                            HEX[unit & 0xF]};
    out.append(escape, sizeof escape);
}

// A character outside ASCII, as one \u escape or a surrogate pair. jsoncpp takes the low 20
// bits of what lies above U+FFFF, so a value beyond U+10FFFF wraps as it did there.
void append_code_point(std::string& out, unsigned code_point) {
    if (code_point < 0x10000) {
        append_u_escape(out, code_point);
        return;
    }
    code_point -= 0x10000;
    append_u_escape(out, 0xD800 + (code_point >> 10 & 0x3FF));
    append_u_escape(out, 0xDC00 + (code_point & 0x3FF));
}

// The escape of an ASCII byte that needs one; false for a byte above 0x7F.
bool append_ascii_escape(std::string& out, unsigned char byte) {
    switch (byte) {
        case '"': out.append("\\\""); return true;
        case '\\': out.append("\\\\"); return true;
        case '\b': out.append("\\b"); return true;
        case '\f': out.append("\\f"); return true;
        case '\n': out.append("\\n"); return true;
        case '\r': out.append("\\r"); return true;
        case '\t': out.append("\\t"); return true;
        default: break;
    }
    if (byte >= 0x80) return false;
    append_u_escape(out, byte);
    return true;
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

template <typename ReadCodePoint>
void append_quoted(std::string& out, std::string_view bytes, ReadCodePoint read_code_point) {
    out.push_back('"');
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p != end) {
        std::size_t run = plain_run(p, end);
        out.append(p, run);
        p += run;
        if (p == end) break;
        if (append_ascii_escape(out, static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        auto [code_point, length] = read_code_point(p, end);
        append_code_point(out, code_point);
        p += length;
    }
    out.push_back('"');
}

// A key's first eight bytes as a number that orders as the bytes do (zeros after a shorter
// key): most comparisons of the sort end there.
std::uint64_t order_prefix(std::string_view key) {
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        prefix = prefix << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    }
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
// last: jsoncpp kept its members in a std::map ordered that way.
std::vector<std::size_t> ExportDocument::written_order() const {
    struct Entry {
        std::uint64_t prefix;
        std::size_t member;
    };
    std::vector<Entry> entries;
    entries.reserve(members_.size());
    for (std::size_t i = 0; i < members_.size(); ++i) {
        entries.push_back(Entry{order_prefix(key(members_[i])), i});
    }
    std::sort(entries.begin(), entries.end(), [this](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        int order = key(members_[a.member]).compare(key(members_[b.member]));
        return order != 0 ? order < 0 : a.member < b.member;
    });
    std::vector<std::size_t> order;
    order.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Of the entries of one key, now side by side, the last one set.
        bool superseded = i + 1 < entries.size() && entries[i].prefix == entries[i + 1].prefix &&
                          key(members_[entries[i].member]) == key(members_[entries[i + 1].member]);
        if (!superseded) order.push_back(entries[i].member);
    }
    return order;
}

std::string ExportDocument::json() const {
    if (members_.empty()) return "null";
    std::string json;
    // The keys and texts, about 12 bytes of quotes, colon, comma and indent a member, and room
    // for the escapes of a text with some line breaks, quotes or ASS override tags.
    json.reserve(bytes_.size() + text_bytes_ + text_bytes_ / 8 + 12 * members_.size() + 16);
    json.push_back('{');
    const char* separator = "\n  ";
    for (std::size_t member : written_order()) {
        json.append(separator);
        separator = ",\n  ";
        append_json_string(json, key(members_[member]));
        json.append(" : ");
        append_json_text(json, text(members_[member]));
    }
    json.append("\n}");
    return json;
}

}  // namespace modify_subs
