/*
 * Runs array literals through initColumnFromArrayLiteral and compares the outcome with a table of
 * cases. Each case text is tokenized and parsed into a fresh column of a given type and row count
 * while standard error is captured. The result, the error line and the values left in the column
 * are then checked. The column is inspected after failures too, so a partly filled literal is part
 * of the expected behaviour. A separate test calls the integer and float text parsers directly.
 */
#include "lang/array_literal.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/lexer.hpp"
#include "lang_test_support.hpp"

namespace keelo {
namespace {

// Turns a column of whatever element type into a list of texts, so that one vector of strings in a
// case can state the expected values for different data types.
std::vector<std::string> render(const Column& column) {
  std::vector<std::string> out;
  column.visit([&](const auto& array) {
    for (const auto& element : array.elements()) {
      using T = std::decay_t<decltype(element)>;
      if constexpr (std::is_same_v<T, StringCell>) {
        out.push_back(std::string(element.text()));
      } else if constexpr (std::is_same_v<T, Date>) {
        // A Date is written as its underlying number, so the case into_date expects 86400 and 1
        // rather than calendar dates.
        out.push_back(fmt::format("{}", static_cast<std::int64_t>(element)));
      } else {
        out.push_back(fmt::format("{}", element));
      }
    }
  });
  return out;
}

struct LiteralCase {
  std::string name;
  DataType type;
  std::uint64_t nrows;
  std::string text;                 // from the "[" on
  std::vector<std::string> values;  // the literal afterwards (also after a failure)
  Error error;                      // NotImplemented: success
  std::string message;              // the one error line, without "error: "
};

// With its two quotes this makes a literal of 256 characters, exactly the maximum that the length
// message names.
const std::string kLong254(254, 'a');
// One character more gives 257 with the quotes, hence "Max: 256, Got: 257". In an f64 column the
// same text is reported for its type, not for its length.
const std::string kLong255(255, 'a');

// Positions are line:column, counted from 1. In "[1, 2, 3,];" the last comma is column 9 and the
// bracket column 10. With 3 rows the comma already announces one element too many; with 4 rows the
// bracket stands where a value belongs. In "[1, 2, x];" with 2 rows the second comma ends the
// parse, so x is not examined. A missing semicolon is reported ahead of a short count.
const std::vector<LiteralCase> kLiteralCases = {
    {"mixed_into_f64", DataType::f64, 3, "[1, 2.5, true];", {"1", "2.5", "1"}, Error::NotImplemented, {}},
    {"mixed_into_i64", DataType::i64, 3, "[1, 2.7, true];", {"1", "2", "1"}, Error::NotImplemented, {}},
    {"mixed_into_bool",
     DataType::boolean,
     3,
     "[1, 2.5, true];",
     {"true", "true", "true"},
     Error::NotImplemented,
     {}},
    {"zeros_into_bool",
     DataType::boolean,
     3,
     "[0, 0.0, false];",
     {"false", "false", "false"},
     Error::NotImplemented,
     {}},
    {"into_date", DataType::date, 2, "[86400, 1.9];", {"86400", "1"}, Error::NotImplemented, {}},
    {"into_f32", DataType::f32, 2, "[.5, 3.];", {"0.5", "3"}, Error::NotImplemented, {}},
    {"strings",
     DataType::string,
     3,
     "['a', \"b\", '" + kLong254 + "'];",
     {"a", "b", kLong254},
     Error::NotImplemented,
     {}},
    {"i64_max",
     DataType::i64,
     1,
     "[9223372036854775807];",
     {"9223372036854775807"},
     Error::NotImplemented,
     {}},
    {"trailing_comma_is_too_many",
     DataType::i64,
     3,
     "[1, 2, 3,];",
     {"1", "2", "3"},
     Error::ArrayLiteralWrongType,
     "Array literal got too many elements at line 1:9. Number of elements must equal nrows: 3."},
    {"trailing_comma_reads_bracket",
     DataType::i64,
     4,
     "[1, 2, 3,];",
     {"1", "2", "3", "0"},
     Error::UnexpectedToken,
     "Array literal got an unexpected token ']' at line 1:10."},
    {"extra_element_never_read",
     DataType::i64,
     2,
     "[1, 2, x];",
     {"1", "2"},
     Error::ArrayLiteralWrongType,
     "Array literal got too many elements at line 1:6. Number of elements must equal nrows: 2."},
    {"too_few",
     DataType::i64,
     3,
     "[1, 2];",
     {"1", "2", "0"},
     Error::ArrayLiteralWrongType,
     "Array literal got too few elements at line 1:6. Number of elements '2' must equal nrows: 3."},
    {"too_few_without_semicolon",
     DataType::i64,
     3,
     "[1, 2] x",
     {"1", "2", "0"},
     Error::UnexpectedToken,
     "Expected Semicolon at line 1:8. Got 'x'."},
    {"empty_literal",
     DataType::i64,
     1,
     "[];",
     {"0"},
     Error::UnexpectedToken,
     "Array literal got an unexpected token ']' at line 1:2."},
    {"empty_literal_no_rows",
     DataType::i64,
     0,
     "[];",
     {},
     Error::ArrayLiteralWrongType,
     "Array literal got too many elements at line 1:1. Number of elements must equal nrows: 0."},
    {"minus_is_no_value",
     DataType::i64,
     2,
     "[-1, 2];",
     {"0", "0"},
     Error::UnexpectedToken,
     "Array literal got an unexpected token '-' at line 1:2."},
    {"missing_comma",
     DataType::i64,
     2,
     "[1 2];",
     {"1", "0"},
     Error::UnexpectedToken,
     "Array literal got an unexpected token '2' at line 1:4."},
    {"i64_overflow",
     DataType::i64,
     1,
     "[9223372036854775808];",
     {"0"},
     Error::Overflow,
     "Invalid integer format at line 1:2. Got '9223372036854775808'."},
    {"i32_does_not_fit",
     DataType::i32,
     2,
     "[1, 2147483648];",
     {"1", "0"},
     Error::Overflow,
     "Array literal value '2147483648' at line 1:5 does not fit column data type .i32."},
    {"float_does_not_fit_i64",
     DataType::i64,
     1,
     "[99999999999999999999.5];",
     {"0"},
     Error::Overflow,
     "Array literal value '99999999999999999999.5' at line 1:2 does not fit column data type .i64."},
    {"string_in_f64",
     DataType::f64,
     2,
     "[1, '" + kLong255 + "'];",
     {"1", "0"},
     Error::ArrayLiteralWrongType,
     "Array literal got string at line 1:5, but column data type is .f64."},
    {"string_too_long",
     DataType::string,
     2,
     "['x', '" + kLong255 + "'];",
     {"x", ""},
     Error::TableColumnStringTooLong,
     "String literal is too long at line 1:7. Max: 256, Got: 257."},
    {"number_in_string",
     DataType::string,
     2,
     "['x', 1];",
     {"x", ""},
     Error::ArrayLiteralWrongType,
     "Array literal got integer at line 1:7, but column data type is .string."},
    {"boolean_in_string",
     DataType::string,
     1,
     "[true];",
     {""},
     Error::ArrayLiteralWrongType,
     "Array literal got boolean at line 1:2, but column data type is .string."},
    {"end_of_module_after_comma",
     DataType::i64,
     3,
     "[1,",
     {"1", "0", "0"},
     Error::ModuleEofUnexpected,
     "Unexpectedly reach the end of file 'model.morl' at line 1:4"},
};

class ArrayLiteralCases : public testing::TestWithParam<LiteralCase> {};

TEST_P(ArrayLiteralCases, ValuesOrDiagnostic) {
  const LiteralCase& c = GetParam();
  auto tokens = tokenize(c.text);
  // The tokens are dereferenced below, so a text that does not tokenize has to end the test here.
  ASSERT_TRUE(tokens.has_value());
  Project project = test::makeProject();
  TableColumn column;
  column.type = c.type;
  // Token 0 is the opening bracket, and parsing starts just behind it. On success the cursor must
  // also have passed the semicolon, the last token of those texts.
  std::size_t cursor = 1;
  Result<void> result;
  std::string errors = test::captureStandardError(
      [&] { result = initColumnFromArrayLiteral(project, c.nrows, column, *tokens, cursor); });
  if (c.error == Error::NotImplemented) {
    ASSERT_TRUE(result.has_value()) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_EQ(cursor, tokens->size());
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(errors, "error: " + c.message + "\n");
  }
  // The literal exists even when parsing failed, and elements that were not reached hold zero or
  // an empty string: "[1 2];" with 2 rows leaves 1 and 0.
  ASSERT_TRUE(column.literal.has_value());
  EXPECT_EQ(column.literal->type(), c.type);
  EXPECT_EQ(render(*column.literal), c.values);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique.
INSTANTIATE_TEST_SUITE_P(ArrayLiteral, ArrayLiteralCases, testing::ValuesIn(kLiteralCases),
                         [](const testing::TestParamInfo<LiteralCase>& info) { return info.param.name; });

TEST(NumberTexts, IntegersAndFloats) {
  EXPECT_EQ(parseIntegerText("007"), 7);
  // One above the largest signed 64-bit value, 9223372036854775807.
  EXPECT_EQ(parseIntegerText("9223372036854775808").error(), Error::Overflow);
  EXPECT_EQ(parseIntegerText("12a").error(), Error::InvalidCharacter);
  // A sign is not part of a number text, which agrees with the case minus_is_no_value, where '-'
  // is a token of its own.
  EXPECT_EQ(parseIntegerText("-1").error(), Error::InvalidCharacter);
  EXPECT_EQ(parseFloatText("1."), 1.0);
  EXPECT_EQ(parseFloatText(".25"), 0.25);
  EXPECT_EQ(parseFloatText("0.1"), 0.1);
  // Too close to zero gives the nearest value; too large is refused.
  EXPECT_EQ(parseFloatText("0." + std::string(400, '0') + "1"), 0.0);
  // A number of 400 nines lies far beyond the largest double, about 1.8e308.
  EXPECT_EQ(parseFloatText(std::string(400, '9') + ".0").error(), Error::Overflow);
  EXPECT_EQ(parseFloatText("1e5").error(), Error::InvalidCharacter);
}

}  // namespace
}  // namespace keelo
