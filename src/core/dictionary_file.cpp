#include "core/dictionary_file.hpp"

#include <map>
#include <optional>
#include <utility>

#include "core/replace.hpp"
#include "pattern/ecmascript.hpp"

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
    ReplacementMap words = parse_replacement_words(json);
    std::vector<std::string> file_order;
    if (options.order == KeyOrder::File) file_order = member_names_in_order(json);
    return std::make_unique<Dictionary>(std::move(words), options, file_order);
}

namespace {

std::string quoted(std::string_view bytes) { return "\"" + printable_pattern(bytes) + "\""; }

// The problem of one key's pattern, or "". `value` is null when the pipelines refuse the
// key's value, which then never lands between characters.
std::string pattern_problem(const std::string& key, const std::string* value) {
    try {
        Regex regex(key);
        MatchEnvironment environment;
        if (value && regex.search(std::string_view(), 0, false, environment)) {
            return "regular expression " + quoted(key) +
                   " matches the empty text: its value " + quoted(*value) +
                   " is inserted between characters wherever the pattern matches nothing";
        }
    } catch (const RegexError& error) {
        return error.what();
    }
    return std::string();
}

// The bytes of the literal characters of `node`, when it holds nothing else but assertions
// (which the literal text is taken to meet); false otherwise.
bool append_literal(const ecmascript::Node& node, std::string& text) {
    using Kind = ecmascript::Node::Kind;
    switch (node.kind) {
    case Kind::Literal: text.push_back(static_cast<char>(node.byte)); return true;
    case Kind::Class:
        if (node.compact != 'c' || node.negated) return false;
        text.push_back(static_cast<char>(node.byte));
        return true;
    case Kind::LineStart:
    case Kind::LineEnd:
    case Kind::WordBoundary:
    case Kind::NotWordBoundary: return true;
    case Kind::Group:
    case Kind::NonCapturing: return append_literal(node.children[0], text);
    case Kind::Alternation: return node.children.size() == 1 && append_literal(node.children[0], text);
    case Kind::Sequence:
        for (const ecmascript::Node& child : node.children) {
            if (!append_literal(child, text)) return false;
        }
        return true;
    default: return false;
    }
}

// The text a key is written to find, when it is a word or phrase; nothing otherwise.
std::optional<std::string> literal_text(const std::string& key) {
    ecmascript::Pattern pattern;
    try {
        pattern = parse_pattern(key);
    } catch (const RegexError&) {
        return std::nullopt;
    }
    std::string text;
    if (!append_literal(pattern.root, text) || text.empty()) return std::nullopt;
    return text;
}

struct CompiledKey {
    const std::string* key;
    Regex regex;
    Expansion expansion;
};

// For each key with a literal text it matches, the earlier keys run over that text in turn;
// the first after which the key no longer matches is reported.
void find_shadowed_keys(const Dictionary& dictionary, std::vector<std::string>& problems) {
    std::vector<std::unique_ptr<CompiledKey>> keys;
    for (std::size_t i = 0; i < dictionary.size(); ++i) {
        const std::string& key = dictionary.key(i);
        keys.push_back(std::make_unique<CompiledKey>(
            CompiledKey{&key, Regex(key), Expansion(dictionary.words().at(key))}));
    }
    MatchEnvironment environment;
    std::string text;
    std::string replaced;
    for (std::size_t later = 0; later < keys.size(); ++later) {
        std::optional<std::string> literal = literal_text(*keys[later]->key);
        if (!literal || !keys[later]->regex.search(*literal, 0, false, environment)) continue;
        text = *literal;
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            const CompiledKey& key = *keys[earlier];
            if (replace_all(key.regex, key.expansion, text, environment, replaced) == 0) continue;
            text.swap(replaced);
            if (keys[later]->regex.search(text, 0, false, environment)) continue;
            problems.push_back("key " + quoted(*keys[later]->key) + " can never match its text " +
                               quoted(*literal) + ": " + quoted(*key.key) +
                               ", which runs before it, makes it " + quoted(text));
            break;
        }
    }
}

// A value that is not a string: refused (the file cannot be used), or converted by the reader.
std::string value_problem(const WordsMember& member) {
    std::string problem = "key " + quoted(member.key) + ": the replacement is " +
                          std::string(member.type) + ", not text";
    if (!member.refused) problem += ": it is used as " + quoted(member.value);
    return problem;
}

}  // namespace

std::vector<std::string> check_words(const std::string& path, KeyOrder order) {
    std::string json = read_words_bytes(path, TextEncoding());
    std::optional<std::vector<WordsMember>> members = read_words_members(json);
    if (!members) return {std::string(NOT_A_WORDS_OBJECT)};
    std::map<std::string, std::size_t> repeated;
    for (auto& [name, times] : repeated_member_names(json)) repeated.emplace(std::move(name), times);

    std::vector<std::string> problems;
    for (const WordsMember& member : *members) {
        if (!member.type.empty()) problems.push_back(value_problem(member));
        std::string problem = pattern_problem(member.key, member.refused ? nullptr : &member.value);
        if (!problem.empty()) problems.push_back(std::move(problem));
        auto found = repeated.find(member.key);
        if (found != repeated.end()) {
            std::string kept = member.refused ? "its last value" : "its last value, " + quoted(member.value);
            problems.push_back("member " + quoted(member.key) + " is given " +
                               std::to_string(found->second) + " times: the file keeps " + kept);
        }
    }
    // Keys keep one another from matching only in a words file that can run: every key valid.
    // A refused value keeps the file from running at all.
    ReplacementMap words;
    for (const WordsMember& member : *members) {
        if (member.refused) return problems;
        words.emplace(member.key, member.value);
    }
    DictionaryOptions options;
    options.order = order;
    std::unique_ptr<Dictionary> dictionary;
    try {
        dictionary = std::make_unique<Dictionary>(std::move(words), options,
                                                  member_names_in_order(json));
    } catch (const RegexError&) {
        return problems;
    }
    find_shadowed_keys(*dictionary, problems);
    return problems;
}

}  // namespace modify_subs
