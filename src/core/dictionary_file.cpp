/*
 * Turns a words file into a Dictionary, and lists what is wrong with one. Loading reads the raw
 * bytes, decodes them with a default TextEncoding, parses the members and hands them to the
 * Dictionary with the preserve_case choice. Checking reads the file on its own path. For each
 * member it gathers a value problem, a pattern problem and a repeated-name problem, so one call
 * reports them all.
 */
#include "core/dictionary_file.hpp"

#include <map>
#include <optional>
#include <utility>

#include "core/replacement_words.hpp"
#include "io/text_encoding.hpp"
#include "pattern/regex.hpp"

namespace modify_subs {

std::unique_ptr<Dictionary> load_dictionary(const std::string& path,
                                            const DictionaryOptions& options) {
    return dictionary_from_bytes(read_words_file(path), options);
}

std::unique_ptr<Dictionary> dictionary_from_bytes(std::string words_file,
                                                  const DictionaryOptions& options) {
    std::string json = decode_words_bytes(std::move(words_file), TextEncoding());
    return std::make_unique<Dictionary>(parse_replacement_words(json), options.preserve_case);
}

namespace {

std::string quoted(std::string_view bytes) { return "\"" + printable_pattern(bytes) + "\""; }

// The problem of one key's pattern, or "". `value` is null when the pipelines refuse the
// key's value, which then never lands between characters.
std::string pattern_problem(const std::string& key, const std::string* value) {
    try {
        Regex regex(key);
        MatchEnvironment environment;
        // A search of the empty text from position 0 succeeds only when the key can match nothing.
        // It is skipped for a refused value, which is never inserted.
        if (value && regex.search(std::string_view(), 0, false, environment)) {
            return "regular expression " + quoted(key) +
                   " matches the empty text: its value " + quoted(*value) +
                   " is inserted between characters wherever the pattern matches nothing";
        }
    } catch (const RegexError& error) {
        // An invalid key: its compile error's message is the whole problem, and the empty-match
        // test is never reached.
        return error.what();
    }
    return std::string();
}

// A value that is not a string: refused (the file cannot be used), or converted by the reader.
std::string value_problem(const WordsMember& member) {
    std::string problem = "key " + quoted(member.key) + ": the replacement is " +
                          std::string(member.type) + ", not text";
    if (!member.refused) problem += ": it is used as " + quoted(member.value);
    return problem;
}

}  // namespace

std::vector<std::string> check_words(const std::string& path) {
    std::string json = read_words_bytes(path, TextEncoding());
    std::optional<std::vector<WordsMember>> members = read_words_members(json);
    // With a root that is not an object, this one line is the whole answer and no member is
    // checked.
    if (!members) return {std::string(NOT_A_WORDS_OBJECT)};
    std::map<std::string, std::size_t> repeated;
    // Repeat counts by member name, so each member can look up its own count by key.
    for (auto& [name, times] : repeated_member_names(json)) repeated.emplace(std::move(name), times);

    std::vector<std::string> problems;
    for (const WordsMember& member : *members) {
        // A non-empty type means the value was not a JSON string.
        if (!member.type.empty()) problems.push_back(value_problem(member));
        std::string problem = pattern_problem(member.key, member.refused ? nullptr : &member.value);
        if (!problem.empty()) problems.push_back(std::move(problem));
        auto found = repeated.find(member.key);
        if (found != repeated.end()) {
            // A refused value has no text to quote, so only "its last value" is named.
            std::string kept = member.refused ? "its last value" : "its last value, " + quoted(member.value);
            problems.push_back("member " + quoted(member.key) + " is given " +
                               std::to_string(found->second) + " times: the file keeps " + kept);
        }
    }
    return problems;
}

}  // namespace modify_subs
