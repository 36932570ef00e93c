// The literal factors of a key read straight from its text, for the shapes most words files are
// made of, so that those keys need not be parsed before a text first needs them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/case_fold.hpp"

namespace modify_subs {

// The factors of a key for which ecmascript::is_plain_phrase() holds, straight from its text.
std::vector<std::string> plain_phrase_factors(std::string_view pattern, const CaseFold& fold);

// The factors of a key of the shapes most words files are made of, read straight from its
// text: literal bytes, the assertions "\b" and "\B", the classes "\s", "\S", "\d", "\D", "\w"
// and "\W", bracket classes of ASCII letters and digits ("[rR]"), capturing groups of plain
// alternatives ("(san|kun)"), and "?", "*" or "+" (perhaps lazy) after any of these but the
// assertions. Every such key of up to SIMPLE_KEY_LIMIT bytes is valid and compiles for certain,
// so it need not be parsed before a text first needs it. The factors are sound, but may be
// fewer or shorter than those of the parsed form. False, with `factors` untouched, for a key of
// any other shape.
constexpr std::size_t SIMPLE_KEY_LIMIT = 256;
bool simple_key_factors(std::string_view pattern, const CaseFold& fold, std::vector<std::string>& factors);

// simple_key_factors() for many keys in a row, reusing its working memory between them.
class SimpleKeyFactors {
public:
    explicit SimpleKeyFactors(const CaseFold& fold);
    ~SimpleKeyFactors();
    SimpleKeyFactors(const SimpleKeyFactors&) = delete;
    SimpleKeyFactors& operator=(const SimpleKeyFactors&) = delete;

    bool operator()(std::string_view pattern, std::vector<std::string>& factors);

private:
    class Reader;
    std::unique_ptr<Reader> reader_;
};

}  // namespace modify_subs
