#include "core/dictionary_file.hpp"

#include <map>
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

// The problem of one key's pattern, or "".
std::string pattern_problem(const std::string& key, const std::string& value) {
    try {
        Regex regex(key);
        MatchEnvironment environment;
        if (regex.search(std::string_view(), 0, false, environment)) {
            return "regular expression " + quoted(key) +
                   " matches the empty text: its value " + quoted(value) +
                   " is inserted between characters wherever the pattern matches nothing";
        }
    } catch (const RegexError& error) {
        return error.what();
    }
    return std::string();
}

}  // namespace

std::vector<std::string> check_words(const std::string& path) {
    std::string json = read_words_bytes(path, TextEncoding());
    ReplacementMap words = parse_replacement_words(json);
    std::map<std::string, std::size_t> repeated;
    for (auto& [name, times] : repeated_member_names(json)) repeated.emplace(std::move(name), times);

    std::vector<std::string> problems;
    for (const auto& [key, value] : words) {
        std::string problem = pattern_problem(key, value);
        if (!problem.empty()) problems.push_back(std::move(problem));
        auto found = repeated.find(key);
        if (found != repeated.end()) {
            problems.push_back("member " + quoted(key) + " is given " +
                               std::to_string(found->second) +
                               " times: the file keeps its last value, " + quoted(value));
        }
    }
    return problems;
}

}  // namespace modify_subs
