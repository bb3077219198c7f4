// Date arithmetic in the audit formulas, byte for byte: keelo counts a date
// in seconds, the sheet's date cells hold serials of local date-times.

#include <string>

#include <gtest/gtest.h>

#include "audit/formula_translators.hpp"

namespace keelo {
namespace {

// An operand: D and E are date cells, M a date moved by seconds, S a date's
// count of seconds (a difference), N an int, F a float.
FormulaPiece operand(char name) {
  FormulaPiece piece{.text = std::string(1, name), .precedence = kAtomPrecedence, .rangeMarker = false,
                     .stringContent = {}};
  switch (name) {
    case 'D':
    case 'E': piece.type = DataType::date; break;
    case 'M':
      piece.type = DataType::date;
      piece.dateForm = DateForm::serial;
      piece.precedence = kMultiplicativePrecedence;
      break;
    case 'S':
      piece.type = DataType::date;
      piece.dateForm = DateForm::seconds;
      break;
    case 'N': piece.type = DataType::i64; break;
    case 'F': piece.type = DataType::f64; break;
    default: ADD_FAILURE() << name;
  }
  return piece;
}

TEST(AuditDateFormula, OperatorsWithADateComputeAsKeeloDoes) {
  const struct {
    NodeKind kind;
    char left;
    char right;
    std::int64_t utcOffset;
    const char* formula;
    DataType type;
    DateForm form;
  } cases[] = {
      // A date moved by seconds, to whole seconds; a float operand truncated.
      {NodeKind::Plus, 'D', 'N', 0, "ROUND(D*86400 + N, 0)/86400", DataType::date, DateForm::serial},
      {NodeKind::Plus, 'N', 'D', 0, "ROUND(D*86400 + N, 0)/86400", DataType::date, DateForm::serial},
      {NodeKind::Plus, 'D', 'F', 0, "ROUND(D*86400 + TRUNC( F ), 0)/86400", DataType::date, DateForm::serial},
      {NodeKind::Minus, 'D', 'N', 0, "ROUND(D*86400 - N, 0)/86400", DataType::date, DateForm::serial},
      {NodeKind::Minus, 'M', 'N', 0, "ROUND(M*86400 - N, 0)/86400", DataType::date, DateForm::serial},
      {NodeKind::Plus, 'D', 'S', 0, "ROUND(D*86400 + S, 0)/86400", DataType::date, DateForm::serial},
      // The difference of two dates in seconds.
      {NodeKind::Minus, 'D', 'E', 0, "ROUND((D - E)*86400, 0)", DataType::date, DateForm::seconds},
      {NodeKind::Minus, 'D', 'E', 32400, "ROUND((D - E)*86400, 0)", DataType::date, DateForm::seconds},
      // A date read as its count of seconds, in the zone's standard time.
      {NodeKind::Minus, 'N', 'D', 0, "N - ROUND((D - 25569)*86400, 0)", DataType::date, DateForm::seconds},
      {NodeKind::Minus, 'N', 'D', 32400, "N - ROUND((D - 25569)*86400 - 32400, 0)", DataType::date,
       DateForm::seconds},
      {NodeKind::Plus, 'D', 'E', -18000, "ROUND(D*86400 + ROUND((E - 25569)*86400 + 18000, 0), 0)/86400",
       DataType::date, DateForm::serial},
      {NodeKind::Times, 'D', 'F', 0, "ROUND((D - 25569)*86400, 0) * TRUNC( F )", DataType::date, DateForm::seconds},
      {NodeKind::Pow, 'S', 'N', 0, "S ^ N", DataType::date, DateForm::seconds},
      {NodeKind::Minus, 'S', 'F', 0, "S - TRUNC( F )", DataType::date, DateForm::seconds},
      // A quotient is a float of the seconds: nothing truncated.
      {NodeKind::Div, 'D', 'F', 0, "ROUND((D - 25569)*86400, 0) / F", DataType::f32, DateForm::seconds},
      // Date cells compare as they are; a computed serial by whole seconds;
      // a date with a number by its seconds.
      {NodeKind::Gt, 'D', 'E', 0, "D > E", DataType::boolean, DateForm::cellSerial},
      {NodeKind::Eq, 'M', 'E', 0, "ROUND(M*86400, 0) = ROUND(E*86400, 0)", DataType::boolean, DateForm::serial},
      {NodeKind::Lte, 'N', 'D', 32400, "N <= ROUND((D - 25569)*86400 - 32400, 0)", DataType::boolean,
       DateForm::cellSerial},
      {NodeKind::Neq, 'S', 'N', 0, "S <> N", DataType::boolean, DateForm::cellSerial},
  };
  OrderedMap<Hypertable> none;
  for (const auto& c : cases) {
    FormulaContext context{none, "x", false, c.utcOffset};
    auto result = dateOperation(context, c.kind, operand(c.left), operand(c.right));
    ASSERT_TRUE(result.has_value()) << c.formula;
    EXPECT_EQ(result->text, c.formula);
    EXPECT_EQ(result->type, c.type) << c.formula;
    if (c.type == DataType::date) {
      EXPECT_EQ(result->dateForm, c.form) << c.formula;
    }
  }
}

TEST(AuditDateFormula, ValuesConvertBetweenSerialsAndSeconds) {
  OrderedMap<Hypertable> none;
  const struct {
    char value;
    bool toDate;
    std::int64_t utcOffset;
    const char* formula;
  } cases[] = {
      {'D', false, 0, "ROUND((D - 25569)*86400, 0)"},
      {'S', false, 0, "S"},
      {'N', false, 0, "N"},
      {'D', true, 0, "D"},
      {'N', true, 0, "N/86400 + 25569"},
      {'S', true, 32400, "(S + 32400)/86400 + 25569"},
      {'F', true, -10800, "(TRUNC( F ) - 10800)/86400 + 25569"},
  };
  for (const auto& c : cases) {
    FormulaContext context{none, "x", false, c.utcOffset};
    auto result = c.toDate ? asSerialDate(context, operand(c.value)) : asNumber(context, operand(c.value));
    ASSERT_TRUE(result.has_value()) << c.formula;
    EXPECT_EQ(result->text, c.formula);
  }
}

}  // namespace
}  // namespace keelo
