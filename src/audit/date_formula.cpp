// Date arithmetic restated as keelo computes it. keelo holds a date as a
// count of seconds: a date plus 30 is 30 seconds later, and the difference
// of two dates is a count of seconds. The sheet's date cells hold the serial
// of the local date-time, in days. So a formula moves a serial by seconds
// (X*86400, plus the seconds, rounded to whole seconds, over 86400), takes
// the difference of two serials in seconds, compares a date with a number
// through its seconds, and converts between serials and seconds where keelo
// reads a date as a number or a number as a date. A serial is a local
// date-time: the conversions use the zone's standard offset, so they are
// exact wherever that offset holds (in UTC and zones without daylight-saving
// time always).

#include <algorithm>
#include <ctime>
#include <string>
#include <utility>

#include "audit/formula_translators.hpp"
#include "columns/type_promotion.hpp"
#include "platform/panic.hpp"

namespace keelo {

namespace {

// The serial of 1970-01-01 00:00.
constexpr std::string_view kEpochSerial = "25569";
constexpr std::string_view kSecondsPerDay = "86400";

bool isFloat(const FormulaPiece& piece) noexcept {
  return piece.type == DataType::f32 || piece.type == DataType::f64;
}

FormulaPiece piece(std::string text, std::uint64_t precedence, DataType type,
                   DateForm form = DateForm::serial) {
  FormulaPiece result;
  result.text = std::move(text);
  result.precedence = precedence;
  result.type = type;
  result.dateForm = form;
  return result;
}

// The result of `from`'s elements keeps their count and what they depend on.
FormulaPiece carried(FormulaPiece result, const FormulaPiece& from, const FormulaPiece* other = nullptr) {
  result.rangeLength = std::max(from.rangeLength, other != nullptr ? other->rangeLength : 0);
  result.dependsOnParent = from.dependsOnParent || (other != nullptr && other->dependsOnParent);
  return result;
}

// " - 32400", " + 18000" or nothing: what turns local seconds into keelo's.
std::string offsetTerm(std::int64_t offset, bool towardUtc) {
  if (offset == 0) return {};
  const bool subtract = (offset > 0) == towardUtc;
  const std::uint64_t magnitude =
      offset > 0 ? static_cast<std::uint64_t>(offset) : static_cast<std::uint64_t>(-(offset + 1)) + 1;
  return fmt::format(" {} {}", subtract ? '-' : '+', magnitude);
}

// keelo's value of a number operand converted to a date: a float truncated
// toward zero.
FormulaPiece truncatedToSeconds(FormulaPiece number) {
  if (!isFloat(number)) return number;
  return carried(piece("TRUNC( " + number.text + " )", kAtomPrecedence, DataType::i64), number);
}

// A serial's count of seconds: ROUND((X - 25569)*86400 - offset, 0).
Result<FormulaPiece> serialSeconds(const FormulaContext& context, const FormulaPiece& serial) {
  auto text = formatFormula("ROUND(({} - {})*{}{}, 0)", operandText(serial, kAdditivePrecedence, false),
                            kEpochSerial, kSecondsPerDay, offsetTerm(context.utcOffset, true));
  if (!text) return fail(text.error());
  return carried(piece(std::move(*text), kAtomPrecedence, DataType::date, DateForm::seconds), serial);
}

// The serial of a count of seconds: (S + offset)/86400 + 25569.
Result<FormulaPiece> secondsSerial(const FormulaContext& context, const FormulaPiece& seconds) {
  const FormulaPiece whole = truncatedToSeconds(seconds);
  const std::string offset = offsetTerm(context.utcOffset, false);
  auto text = offset.empty() ? formatFormula("{}/{} + {}", operandText(whole, kMultiplicativePrecedence, false),
                                             kSecondsPerDay, kEpochSerial)
                             : formatFormula("({}{})/{} + {}", operandText(whole, kAdditivePrecedence, false),
                                             offset, kSecondsPerDay, kEpochSerial);
  if (!text) return fail(text.error());
  return carried(piece(std::move(*text), kAdditivePrecedence, DataType::date, DateForm::serial), seconds);
}

// A serial moved by a count of seconds, to whole seconds:
// ROUND(X*86400 + N, 0)/86400.
Result<FormulaPiece> movedSerial(const FormulaPiece& serial, std::string_view sign,
                                 const FormulaPiece& seconds) {
  const FormulaPiece whole = truncatedToSeconds(seconds);
  auto text = formatFormula("ROUND({}*{} {} {}, 0)/{}", operandText(serial, kMultiplicativePrecedence, false),
                            kSecondsPerDay, sign, operandText(whole, kAdditivePrecedence, true), kSecondsPerDay);
  if (!text) return fail(text.error());
  return carried(piece(std::move(*text), kMultiplicativePrecedence, DataType::date, DateForm::serial), serial,
                 &seconds);
}

// keelo's seconds of a date operand, or the number keelo converts to a date.
Result<FormulaPiece> secondsOperand(const FormulaContext& context, FormulaPiece value, bool truncate) {
  if (isSerialDate(value)) return serialSeconds(context, value);
  return truncate ? truncatedToSeconds(std::move(value)) : std::move(value);
}

Result<FormulaPiece> plainOperation(NodeKind kind, const FormulaPiece& left, const FormulaPiece& right,
                                    DataType type, DateForm form) {
  const std::uint64_t p = operatorPrecedence(kind);
  auto text = formatFormula("{} {} {}", operandText(left, p, false), operatorText(kind), operandText(right, p, true));
  if (!text) return fail(text.error());
  return carried(piece(std::move(*text), p, type, form), left, &right);
}

bool isComparison(NodeKind kind) noexcept {
  return kind == NodeKind::Gt || kind == NodeKind::Lt || kind == NodeKind::Eq || kind == NodeKind::Gte ||
         kind == NodeKind::Lte || kind == NodeKind::Neq;
}

// A date compared: two serials by their whole seconds (plainly when both are
// as the date cells hold them), a serial with a number through its seconds.
Result<FormulaPiece> dateComparison(const FormulaContext& context, NodeKind kind, FormulaPiece left,
                                    FormulaPiece right) {
  if (isSerialDate(left) && isSerialDate(right)) {
    if (left.dateForm == DateForm::cellSerial && right.dateForm == DateForm::cellSerial) {
      return plainOperation(kind, left, right, DataType::boolean, DateForm::cellSerial);
    }
    auto text = formatFormula(
        "ROUND({}*{}, 0) {} ROUND({}*{}, 0)", operandText(left, kMultiplicativePrecedence, false), kSecondsPerDay,
        operatorText(kind), operandText(right, kMultiplicativePrecedence, false), kSecondsPerDay);
    if (!text) return fail(text.error());
    return carried(piece(std::move(*text), kComparisonPrecedence, DataType::boolean), left, &right);
  }
  auto l = secondsOperand(context, std::move(left), false);
  if (!l) return fail(l.error());
  auto r = secondsOperand(context, std::move(right), false);
  if (!r) return fail(r.error());
  return plainOperation(kind, *l, *r, DataType::boolean, DateForm::cellSerial);
}

}  // namespace

bool isSerialDate(const FormulaPiece& piece) noexcept {
  return piece.type == DataType::date && piece.dateForm != DateForm::seconds;
}

Result<FormulaPiece> asNumber(const FormulaContext& context, FormulaPiece value) {
  if (!isSerialDate(value)) return value;
  return serialSeconds(context, value);
}

Result<FormulaPiece> asSerialDate(const FormulaContext& context, FormulaPiece value) {
  if (isSerialDate(value) || !value.type || value.type == DataType::string) return value;
  return secondsSerial(context, value);
}

Result<FormulaPiece> asDateSeconds(const FormulaContext& context, FormulaPiece value) {
  return secondsOperand(context, std::move(value), true);
}

Result<FormulaPiece> dateOperation(const FormulaContext& context, NodeKind kind, FormulaPiece left,
                                   FormulaPiece right) {
  if (isComparison(kind)) return dateComparison(context, kind, std::move(left), std::move(right));
  const bool leftSerial = isSerialDate(left);
  const bool rightSerial = isSerialDate(right);
  if (kind == NodeKind::Plus && (leftSerial || rightSerial)) {
    // A point in time moved by the other operand's seconds.
    FormulaPiece& point = leftSerial ? left : right;
    FormulaPiece& by = leftSerial ? right : left;
    auto seconds = secondsOperand(context, std::move(by), true);
    if (!seconds) return fail(seconds.error());
    return movedSerial(point, "+", *seconds);
  }
  if (kind == NodeKind::Minus && leftSerial && rightSerial) {
    auto text = formatFormula("ROUND(({} - {})*{}, 0)", operandText(left, kAdditivePrecedence, false),
                              operandText(right, kAdditivePrecedence, true), kSecondsPerDay);
    if (!text) return fail(text.error());
    return carried(piece(std::move(*text), kAtomPrecedence, DataType::date, DateForm::seconds), left, &right);
  }
  if (kind == NodeKind::Minus && leftSerial) {
    auto seconds = secondsOperand(context, std::move(right), true);
    if (!seconds) return fail(seconds.error());
    return movedSerial(left, "-", *seconds);
  }
  // Everything else computes on counts of seconds, as keelo does: every
  // operand converted to a date (a float truncated), or, for a quotient, to
  // a float.
  const bool quotient = kind == NodeKind::Div;
  auto l = secondsOperand(context, std::move(left), !quotient);
  if (!l) return fail(l.error());
  auto r = secondsOperand(context, std::move(right), !quotient);
  if (!r) return fail(r.error());
  return plainOperation(kind, *l, *r, quotient ? DataType::f32 : DataType::date, DateForm::seconds);
}

std::int64_t standardUtcOffset() noexcept {
  ::tzset();
  return -static_cast<std::int64_t>(::timezone);
}

}  // namespace keelo
