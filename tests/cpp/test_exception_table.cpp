// The table from native exceptions to Python exception types, row by row and in its order.
#include "binding/exception_table.hpp"

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <variant>

namespace modify_subs {
namespace {

// One parameter row; its name becomes the test's suffix, so it must stay unique and use only
// letters, digits and underscores.
struct TableRow {
    const char* name;
    std::exception_ptr error;
    PythonError expected;
    const char* message;  // null: the message is the library's own, not checked
};

// Taking the exception by value keeps its concrete type, so the exception_ptr holds, for example,
// a std::bad_any_cast rather than a slice of a base class.
template <typename Exception>
std::exception_ptr thrown(Exception exception) {
    return std::make_exception_ptr(exception);
}

class ExceptionTable : public testing::TestWithParam<TableRow> {};

TEST_P(ExceptionTable, GivesThePythonTypeAndTheNativeMessage) {
    const TableRow& row = GetParam();
    const TranslatedError translated = translate_native_error(row.error);
    EXPECT_EQ(translated.type, row.expected);
    // Every standard exception must yield a message even where its text is not compared; ASSERT
    // ends the test here so EXPECT_STREQ never reads a null pointer.
    ASSERT_NE(translated.message, nullptr);
    if (row.message) {
        EXPECT_STREQ(translated.message, row.message);
    }
}

// Derived types sit beside their bases, and some map differently from them, so the translator must
// test the more derived type first. std::ios_base::failure derives from std::system_error yet
// gives OSError, while system_error gives RuntimeError. overflow_error, range_error and
// underflow_error derive from runtime_error yet give OverflowError or ArithmeticError. Others
// follow their base: bad_any_cast gives TypeError like bad_cast, and length_error and future_error
// give RuntimeError like logic_error, while their sibling out_of_range gives IndexError.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExceptionTable,
    testing::Values(
        TableRow{"bad_alloc", thrown(std::bad_alloc()), PythonError::MemoryError, nullptr},
        TableRow{"bad_array_new_length", thrown(std::bad_array_new_length()),
                 PythonError::MemoryError, nullptr},
        TableRow{"bad_cast", thrown(std::bad_cast()), PythonError::TypeError, nullptr},
        TableRow{"bad_any_cast", thrown(std::bad_any_cast()), PythonError::TypeError, nullptr},
        TableRow{"bad_typeid", thrown(std::bad_typeid()), PythonError::TypeError, nullptr},
        TableRow{"domain_error", thrown(std::domain_error("d")), PythonError::ValueError, "d"},
        TableRow{"invalid_argument", thrown(std::invalid_argument("i")), PythonError::ValueError,
                 "i"},
        TableRow{"ios_failure", thrown(std::ios_base::failure("io")), PythonError::OSError,
                 nullptr},
        TableRow{"out_of_range", thrown(std::out_of_range("o")), PythonError::IndexError, "o"},
        TableRow{"overflow_error", thrown(std::overflow_error("ov")), PythonError::OverflowError,
                 "ov"},
        TableRow{"range_error", thrown(std::range_error("r")), PythonError::ArithmeticError,
                 "r"},
        TableRow{"underflow_error", thrown(std::underflow_error("u")),
                 PythonError::ArithmeticError, "u"},
        TableRow{"runtime_error",
                 thrown(std::runtime_error("Failed to open replacement words file")),
                 PythonError::RuntimeError, "Failed to open replacement words file"},
        TableRow{"regex_error", thrown(std::regex_error(std::regex_constants::error_paren)),
                 PythonError::RuntimeError, nullptr},
        TableRow{"system_error",
                 thrown(std::system_error(std::make_error_code(std::errc::io_error))),
                 PythonError::RuntimeError, nullptr},
        TableRow{"length_error", thrown(std::length_error("l")), PythonError::RuntimeError, "l"},
        TableRow{"logic_error", thrown(std::logic_error("g")), PythonError::RuntimeError, "g"},
        TableRow{"future_error", thrown(std::future_error(std::future_errc::no_state)),
                 PythonError::RuntimeError, nullptr},
        TableRow{"bad_optional_access", thrown(std::bad_optional_access()),
                 PythonError::RuntimeError, nullptr},
        TableRow{"bad_variant_access", thrown(std::bad_variant_access()),
                 PythonError::RuntimeError, nullptr},
        TableRow{"bad_function_call", thrown(std::bad_function_call()), PythonError::RuntimeError,
                 nullptr},
        TableRow{"plain_exception", thrown(std::exception()), PythonError::RuntimeError,
                 nullptr}),
    [](const testing::TestParamInfo<TableRow>& row) { return std::string(row.param.name); });

// A thrown int, a thrown std::string and an empty exception_ptr carry no what(), so each must fall
// to RuntimeError with a null message rather than an invented text.
TEST(ExceptionTableOutsideTheStandardHierarchy, HasNoMessage) {
    // The braced list deduces std::initializer_list<std::exception_ptr>, so the empty pointer is
    // checked alongside the two thrown values.
    for (const std::exception_ptr& error :
         {std::make_exception_ptr(42), std::make_exception_ptr(std::string("text")),
          std::exception_ptr()}) {
        const TranslatedError translated = translate_native_error(error);
        EXPECT_EQ(translated.type, PythonError::RuntimeError);
        EXPECT_EQ(translated.message, nullptr);
    }
}

}  // namespace
}  // namespace modify_subs
