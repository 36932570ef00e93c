// Output naming and the JSON export document, shared by the pipelines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace modify_subs {

// In front of the output's file name. Holds no '.'.
inline constexpr std::string_view DELOCALIZED_PREFIX = "[Delocalized] ";

// The output path for `subfile`: DELOCALIZED_PREFIX in front of its file-name component (the
// directory part stays where it is), and the last '.' of that component and everything after
// it replaced by `extension` (which includes its dot). A file name without a '.' keeps its
// name; no extension is added. Never fails.
//   "subs/ep01.ass", ".json" -> "subs/[Delocalized] ep01.json"
//   "ep01.final.ass", ".ass" -> "[Delocalized] ep01.final.ass"
std::string delocalized_output_path(std::string_view subfile, std::string_view extension);

// The extension of `path`'s file-name component: its last '.' and everything after it, or
// nothing when the name has no '.'. With it, delocalized_output_path keeps the input's suffix.
//   "subs/EP01.SRT" -> ".SRT"    "old.subs/ep01" -> ""
std::string_view file_extension(std::string_view path);

// The export document is the JSON text that jsoncpp's StreamWriterBuilder wrote for it when it
// was a Json::Value ("indentation" two blanks, every other setting at its default), byte for
// byte, so that files written before and after read the same to any tool that compares them:
//
//   {\n  "1" : "text",\n  "10" : "text",\n  "2" : "text"\n}
//
// members in ascending byte order of their names (a name that is a prefix of another first), one
// a line after two blanks, " : " between name and value, no line end after the closing brace, and
// "null" for a document without members.

// Appends `bytes` in quotes as jsoncpp's writer quotes a string: '"' and '\\' behind a
// backslash, \b \f \n \r \t, every other byte below 0x20 as \u00XX, '/' and DEL as they are,
// and every character outside ASCII as \uXXXX in lower-case hex (a surrogate pair above U+FFFF).
// jsoncpp decodes those characters without checking the bytes: a lead byte takes as many bytes
// after it as its bits announce, continuation bytes or not, a sequence cut short by the end is
// U+FFFD and one byte, and an overlong form or surrogate is U+FFFD; all of that is kept, so a
// member name of any bytes is written as it always was.
void append_json_string(std::string& out, std::string_view bytes);

// The same for a member value, whose bytes are first made well-formed UTF-8: each byte that is
// not part of a well-formed UTF-8 sequence is written as \ufffd, and the bytes after it are
// read afresh (jsoncpp left to itself would swallow the "t" of a cp1252 "\xE9t\xE9").
void append_json_text(std::string& out, std::string_view text);

// The export document of one pipeline call, gathered member by member: its keys and the texts
// it is given to copy are kept in one buffer of its own, texts it is lent stay where they lie,
// and json() writes them all in one pass.
class ExportDocument {
public:
    // `text_bytes` and `members`: about how many bytes the texts will have and how many
    // members there will be, to reserve room for them.
    explicit ExportDocument(std::size_t text_bytes = 0, std::size_t members = 0);

    // Member `key` is `text`; a key set again keeps its later text.
    void set(std::string_view key, std::string_view text);

    // The same for a text that outlives the document (a parsed cue's text, a libass event's):
    // it is read where it lies when json() writes it, and never copied.
    void set_lent(std::string_view key, std::string_view text);

    // The document's bytes.
    std::string json() const;

private:
    struct Member {
        std::size_t key_at;  // in bytes_
        std::size_t key_size;
        const char* lent;     // the text, when it is lent; nullptr when it is in bytes_
        std::size_t text_at;  // in bytes_, when it is not lent
        std::size_t text_size;
    };
    std::string_view key(const Member& member) const;
    std::string_view text(const Member& member) const;
    std::vector<std::size_t> written_order() const;

    std::string bytes_;  // the keys, and the texts that are not lent
    std::vector<Member> members_;
    std::size_t text_bytes_ = 0;  // of every text, lent or not
};

}  // namespace modify_subs
