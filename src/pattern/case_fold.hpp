// Case-insensitive byte equality as the matcher sees it, for the prefilter and its analyses.
#pragma once

#include <array>
#include <locale>
#include <string>
#include <string_view>

namespace modify_subs {

// Maps every byte to a representative of the bytes that case-insensitive matching treats as
// equal to it (under the C++ locale it was built from: the pairs its tolower/toupper link).
class CaseFold {
public:
    explicit CaseFold(const std::locale& locale);
    unsigned char operator()(unsigned char c) const { return table_[c]; }
    std::string apply(std::string_view bytes) const;

private:
    std::array<unsigned char, 256> table_{};
};

}  // namespace modify_subs
