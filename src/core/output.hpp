// Output naming and the JSON export document, shared by the four pipelines.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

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

// A member value of the export document. jsoncpp's writer escapes every character outside
// ASCII by decoding the bytes as UTF-8, and on a byte that does not decode it swallows the
// bytes after it (an exported cp1252 "\xE9t\xE9" loses its "t"). So each byte that is not part
// of a well-formed UTF-8 sequence becomes U+FFFD here, and every other byte is kept.
Json::Value export_text(std::string_view text);

// Writes the export document (keys: decimal numbers as strings, values: replaced texts) with
// jsoncpp's StreamWriterBuilder, "indentation" set to two blanks and every other setting left
// at its default. No line end follows the document; a document with no members is "null".
void write_json_document(std::ostream& out, const Json::Value& document);

// The export document of one pipeline call, gathered member by member and written as
// write_json_document writes the Json::Value of the same members. Its keys and texts are kept in
// one buffer of its own, or stay where the caller lends them from, and jsoncpp gets them as
// static strings, so it copies none of them into the document and frees none of them after it.
class ExportDocument {
public:
    // `text_bytes` and `members`: about how many bytes the texts will have and how many
    // members there will be, to reserve room for them.
    explicit ExportDocument(std::size_t text_bytes = 0, std::size_t members = 0);

    // Member `key` is export_text(text); a key set again keeps its later text.
    void set(std::string_view key, std::string_view text);

    // The same for a text that a NUL byte follows (a C string, or a parsed cue's text) and that
    // outlives the document: when it is well-formed UTF-8 without a NUL of its own, jsoncpp
    // borrows it where it lies and nothing is copied.
    void set_lent(std::string_view key, std::string_view text);

    // The bytes write_json_document writes for the document.
    std::string json() const;

private:
    struct Member {
        std::size_t key_at;      // in bytes_
        std::size_t key_size;
        const char* lent;        // the text, when it is lent; nullptr when it is in bytes_
        std::size_t text_at;     // in bytes_, when it is not lent
        std::size_t text_size;
        bool copied;             // key or text holds a NUL: jsoncpp gets copies, not static strings
    };
    std::size_t add_key(std::string_view key);

    std::string bytes_;  // each key and text followed by a NUL, which jsoncpp measures them by
    std::vector<Member> members_;
    std::size_t text_bytes_ = 0;  // of every text, lent or not
};

}  // namespace modify_subs
