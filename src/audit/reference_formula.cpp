// Self and table references restated as what keelo read when it computed
// the column: the cells of a hypertable computed before, zeros for one not
// started yet (a table above a vtable), and of the hypertable being
// computed its rows before the step and, at the step, the columns before
// the current one, zeros elsewhere.
//
// A range becomes exactly the elements keelo reads, in its order (the
// first ranged axis fastest), so that it pairs element by element with the
// other ranges of a call: a whole column, a block of consecutive rows, or
// the rows at computed positions, INDEX( T[c], N( IF( 1, positions ) ) ).
// The positions count along a sequence 0 .. L - 1 made from the row numbers
// of the column itself, which reads none of its cells.
//
// What is not computed yet is never read, not even inside a range: a
// spreadsheet that reads a cell which depends on the formula's own cell
// stops with a circular reference. So the zeros are chosen by conditions on
// the row's own t, evaluated before any cell is read.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audit/formula_translators.hpp"
#include "io/excel_column_names.hpp"
#include "io/excel_table_name.hpp"
#include "log/logger.hpp"
#include "platform/panic.hpp"

namespace keelo {

namespace {

FormulaPiece atom(std::string text, std::optional<DataType> type) {
  FormulaPiece piece;
  piece.text = std::move(text);
  piece.precedence = kAtomPrecedence;
  piece.type = type;
  return piece;
}

bool isFloat(std::optional<DataType> type) noexcept { return type == DataType::f32 || type == DataType::f64; }

std::string decimal(std::uint64_t value) { return std::to_string(value); }

Result<std::string> thisRowIndex(std::string_view table, std::uint64_t level) {
  if (level == 0) return formatFormula("{}[[#This Row], [t]]", table);
  return formatFormula("{}[[#This Row], [t{}]]", table, level);
}

// The place of the sheet's row among the combinations of the rows above:
// t1 + s1*(t2 + s2*(...)), 0 in a table.
Result<std::string> parentCombination(std::string_view table, const std::vector<std::uint64_t>& shape) {
  std::string text;
  std::uint64_t multiplier = 1;
  for (std::size_t axis = 1; axis < shape.size(); ++axis) {
    auto index = thisRowIndex(table, axis);
    if (!index) return fail(index.error());
    if (!text.empty()) text += " + ";
    text += multiplier == 1 ? *index : *index + "*" + decimal(multiplier);
    KEELO_CHECK(shape[axis] == 0 || multiplier <= UINT64_MAX / shape[axis], "audit formula: shape overflow");
    multiplier *= shape[axis];
  }
  return text.empty() ? std::string("0") : text;
}

// An index as keelo reads it: one value per parent combination (a range of
// several elements gives combination e its element e), a date's seconds, a
// fraction cut toward zero.
Result<FormulaPiece> scalarIndex(FormulaContext& context, FormulaPiece index) {
  if (index.rangeLength > 1) {
    // Combination e reads element e of the range's elements of all
    // combinations, group after group: when every combination has the same
    // group, that is its element e mod L.
    if (index.dependsOnParent) {
      if (!context.unrestatable) {
        context.unrestatable =
            "an index is a range of several elements that differs from one row of the tables above to another";
      }
      return atom("0", DataType::usize);
    }
    const Hypertable* own = context.hypertables.find(context.path);
    KEELO_CHECK(own != nullptr && own->shape().has_value(), "audit formula: the sheet's hypertable is not sized");
    const std::string table = excelTableName(context.hypertables, context.path);
    auto e = parentCombination(table, *own->shape());
    if (!e) return fail(e.error());
    auto text = *e == "0" ? formatFormula("INDEX( {}, 1 )", index.text)
                          : formatFormula("INDEX( {}, 1 + MOD( {}, {} ) )", index.text, *e, index.rangeLength);
    if (!text) return fail(text.error());
    FormulaPiece element = atom(std::move(*text), index.type);
    element.dateForm = index.dateForm;
    index = std::move(element);
  }
  auto number = asNumber(context, std::move(index));
  if (!number) return fail(number.error());
  if (!isFloat(number->type)) return number;
  FormulaPiece truncated = atom("TRUNC( " + number->text + " )", DataType::i64);
  truncated.dependsOnParent = number->dependsOnParent;
  return truncated;
}

// The 1-based row in the Excel table of element (i0, i1, ...), each term
// given as an index piece (absent: the ranged axes, added by the caller).
std::string positionText(const std::vector<std::optional<FormulaPiece>>& indexes,
                         const std::vector<std::uint64_t>& shape) {
  std::string text = "1";
  std::uint64_t multiplier = 1;
  for (std::size_t axis = 0; axis < indexes.size(); ++axis) {
    if (indexes[axis] && indexes[axis]->integerLiteral != 0) {
      text += " + ";
      text += multiplier == 1 ? operandText(*indexes[axis], kAdditivePrecedence, false)
                              : operandText(*indexes[axis], kMultiplicativePrecedence, false) + "*" +
                                    decimal(multiplier);
    }
    KEELO_CHECK(shape[axis] == 0 || multiplier <= UINT64_MAX / shape[axis], "audit formula: shape overflow");
    multiplier *= shape[axis];
  }
  return text;
}

// The reference's Excel table and column, as the formulas name them.
struct Target {
  std::string path;
  const Hypertable* hypertable = nullptr;
  std::string table;
  std::string column;      // escaped for the brackets
  std::string columnName;  // as the module names it
  std::vector<std::uint64_t> shape;
};

std::string columnRef(const Target& target) { return target.table + "[" + target.column + "]"; }

// 0, 1 ... L - 1, an array of the rows of the column itself.
std::string sequence(const Target& target, std::uint64_t length) {
  const std::string column = columnRef(target);
  return "(ROW( INDEX( " + column + ", 1 ):INDEX( " + column + ", " + decimal(length) + " ) ) - ROW( INDEX( " +
         column + ", 1 ) ))";
}

// What is read of the own hypertable at the row's step: a column before the
// current one is final at t, the others up to t - 1; an index column is
// final throughout.
enum class OwnRead : std::uint8_t { final, throughStep, beforeStep };

OwnRead ownRead(const FormulaContext& context, std::string_view column) {
  if (context.definition == nullptr) return OwnRead::beforeStep;
  const auto at = context.definition->columns.position(column);
  if (!at) return OwnRead::final;
  const auto current = context.definition->columns.position(context.columnName);
  return current && *at < *current ? OwnRead::throughStep : OwnRead::beforeStep;
}

// Whether a row index is known to read a final row (true) or a row not
// computed yet (false) at every step.
std::optional<bool> knownFinal(const FormulaPiece& rowIndex, OwnRead read) {
  // Final where the row is below t + 1, or below t.
  const std::int64_t finalBelow = read == OwnRead::throughStep ? 1 : 0;
  if (rowIndex.tOffset) return *rowIndex.tOffset < finalBelow;
  if (rowIndex.tBound && *rowIndex.tBound < finalBelow) return true;
  return std::nullopt;
}

// Whether row index `i` reads a final row: i < t, or i <= t.
Result<std::string> finalRowCondition(const std::string& thisRowT, const FormulaPiece& rowIndex, OwnRead read) {
  const FormulaPiece compared = truthAsNumber(rowIndex);
  return formatFormula("{} {} {}", operandText(compared, kComparisonPrecedence, false),
                       read == OwnRead::throughStep ? "<=" : "<", thisRowT);
}

// IF( condition, read, zero ): the read where it is final.
Result<FormulaPiece> chooseFinal(const std::string& condition, FormulaPiece read, const FormulaPiece& zero) {
  auto text = formatFormula("IF( {}, {}, {} )", condition, read.text, zero.text);
  if (!text) return fail(text.error());
  FormulaPiece chosen = std::move(read);
  chosen.text = std::move(*text);
  chosen.precedence = kAtomPrecedence;
  chosen.tOffset.reset();
  chosen.tBound.reset();
  chosen.integerLiteral.reset();
  if (chosen.type == DataType::date) chosen.dateForm = DateForm::serial;
  return chosen;
}

// An array of L zeros.
Result<FormulaPiece> zeroArray(const Target& target, std::uint64_t length, const FormulaPiece& zero) {
  const std::string seq = sequence(target, length);
  auto text = formatFormula("IF( {} < 0, {}, {} )", seq, zero.text, zero.text);
  if (!text) return fail(text.error());
  FormulaPiece zeros = zero;
  zeros.text = std::move(*text);
  zeros.precedence = kAtomPrecedence;
  zeros.rangeLength = length;
  return zeros;
}

// Where the ranged elements lie: element k of the sequence at the fixed
// axes' position plus the coordinates of k along the ranged axes (the
// first fastest) times their strides.
struct RangeLayout {
  // " + <coordinate>*<stride>" per ranged axis of several rows.
  std::string offsets;
  // The coordinate of k along axis 0 (when it is ranged over several rows).
  std::string rowCoordinate;
  // The elements are consecutive rows of the Excel table.
  bool consecutive = true;
};

RangeLayout rangeLayout(const Target& target, const std::vector<std::optional<FormulaPiece>>& indexes,
                        std::uint64_t length) {
  RangeLayout layout;
  const std::string seq = sequence(target, length);
  std::uint64_t multiplier = 1;
  std::uint64_t rangedBefore = 1;
  for (std::size_t axis = 0; axis < indexes.size(); ++axis) {
    const std::uint64_t rows = target.shape[axis];
    if (!indexes[axis] && rows > 1) {
      layout.consecutive = layout.consecutive && multiplier == rangedBefore;
      // (k / rangedBefore) mod rows, without the parts that cannot matter.
      std::string coordinate = rangedBefore == 1 ? seq : "INT( " + seq + "/" + decimal(rangedBefore) + " )";
      if (rangedBefore * rows < length) coordinate = "MOD( " + coordinate + ", " + decimal(rows) + " )";
      if (axis == 0) layout.rowCoordinate = coordinate;
      layout.offsets += " + " + (multiplier == 1 ? coordinate : coordinate + "*" + decimal(multiplier));
      rangedBefore *= rows;
    }
    multiplier *= rows;
  }
  return layout;
}

// The ranged elements of a final hypertable, for the fixed axes' indexes:
// the whole column, one element, a block of consecutive rows, or the rows
// at computed positions.
Result<std::string> finalRange(const Target& target, const std::vector<std::optional<FormulaPiece>>& indexes,
                               std::uint64_t length) {
  const std::string column = columnRef(target);
  const bool anyFixed = std::any_of(indexes.begin(), indexes.end(), [](const auto& i) { return i.has_value(); });
  if (!anyFixed) return column;
  const std::string start = positionText(indexes, target.shape);
  if (length == 1) return formatFormula("INDEX( {}, {} )", column, start);
  const RangeLayout layout = rangeLayout(target, indexes, length);
  if (layout.consecutive) {
    return formatFormula("INDEX( {}, {} ):INDEX( {}, {} + {} )", column, start, column, start, length - 1);
  }
  return formatFormula("INDEX( {}, N( IF( 1, {}{} ) ) )", column, start, layout.offsets);
}

// The ranged elements of the hypertable being computed when its axis 0 is
// ranged over several rows: element k is final when its row is; the others
// read as zeros, and their positions point at the first element, final
// whenever any is.
Result<FormulaPiece> ownRangeOverRows(const FormulaContext& context, const Target& target,
                                      const std::vector<std::optional<FormulaPiece>>& indexes, std::uint64_t length,
                                      OwnRead read, FormulaPiece element, const std::string& thisRowT) {
  auto zero = zeroLike(context, element);
  if (!zero) return fail(zero.error());
  const RangeLayout layout = rangeLayout(target, indexes, length);
  const std::string condition =
      layout.rowCoordinate + (read == OwnRead::throughStep ? " <= " : " < ") + thisRowT;
  const std::string positions = positionText(indexes, target.shape) + layout.offsets;
  auto text = formatFormula("IF( {}, INDEX( {}, N( IF( 1, IF( {}, {}, 1 ) ) ) ), {} )", condition,
                            columnRef(target), condition, positions, zero->text);
  if (!text) return fail(text.error());
  if (read == OwnRead::beforeStep) {
    // At t = 0 no element is final, not even the first.
    auto zeros = zeroArray(target, length, *zero);
    if (!zeros) return fail(zeros.error());
    text = formatFormula("IF( {} = 0, {}, {} )", thisRowT, zeros->text, *text);
    if (!text) return fail(text.error());
  }
  element.text = std::move(*text);
  element.precedence = kAtomPrecedence;
  if (element.type == DataType::date) element.dateForm = DateForm::serial;
  return element;
}

Target targetOf(const FormulaContext& context, std::string path, std::string columnName) {
  Target target;
  target.hypertable = context.hypertables.find(path);
  KEELO_CHECK(target.hypertable != nullptr && target.hypertable->shape().has_value(),
              "audit formula: a reference to a hypertable that is not sized");
  target.table = excelTableName(context.hypertables, path);
  target.column = escapeStructuredName(excelColumnName(*target.hypertable, columnName));
  target.shape = *target.hypertable->shape();
  target.path = std::move(path);
  target.columnName = std::move(columnName);
  return target;
}

// A read of one element: the own hypertable's cell where keelo read it,
// else zero.
Result<FormulaPiece> guardOwnElement(FormulaContext& context, const Target& target, const FormulaPiece& rowIndex,
                                     FormulaPiece read) {
  if (readStateOf(context, target.path) != ReadState::beingComputed) return read;
  const OwnRead own = ownRead(context, target.columnName);
  if (own == OwnRead::final) return read;
  auto zero = zeroLike(context, read);
  if (!zero) return fail(zero.error());
  if (auto known = knownFinal(rowIndex, own)) {
    if (*known) return read;
    zero->dependsOnParent = false;
    return std::move(*zero);
  }
  auto thisRowT = thisRowIndex(target.table, 0);
  if (!thisRowT) return fail(thisRowT.error());
  auto condition = finalRowCondition(*thisRowT, rowIndex, own);
  if (!condition) return fail(condition.error());
  return chooseFinal(*condition, std::move(read), *zero);
}

}  // namespace

ReadState readStateOf(const FormulaContext& context, std::string_view path) noexcept {
  if (context.order != nullptr) return context.order->stateFor(context.path, path);
  return path == context.path ? ReadState::beingComputed : ReadState::complete;
}

Result<FormulaPiece> zeroLike(const FormulaContext& context, const FormulaPiece& like) {
  FormulaPiece zero = zeroPiece(context, like.type);
  if (!isSerialDate(like)) return zero;
  return asSerialDate(context, std::move(zero));
}

FormulaPiece zeroPiece(const FormulaContext& context, std::optional<DataType> type) {
  (void)context;
  FormulaPiece zero = atom("0", type);
  if (type == DataType::boolean) zero.text = "FALSE";
  if (type == DataType::string) zero.text = "\"\"";
  // keelo's date is a count of seconds.
  if (type == DataType::date) zero.dateForm = DateForm::seconds;
  return zero;
}

// self.col[index]: the element (index, t1, t2 ...) of the column of the
// sheet's own Excel table, by its 1-based row in that table. The table is
// named: a bare "[col]" means the same only in some spreadsheets.
Result<void> selfReferenceFormula(FormulaContext& context, const Operator& op, FormulaStack& stack) {
  FormulaPiece name = stack.take();
  FormulaPiece taken = stack.take();
  KEELO_CHECK(name.stringContent.has_value(), "audit formula: a self reference without its column name");
  if (taken.rangeMarker) {
    logError("A range in a self reference of '{}' has no audit formula yet.", context.path);
    return fail(Error::NotImplemented);
  }
  auto index = scalarIndex(context, std::move(taken));
  if (!index) return fail(index.error());
  const Target target = targetOf(context, std::string(context.path), *name.stringContent);

  std::vector<std::optional<FormulaPiece>> indexes(target.shape.size());
  indexes[0] = *index;
  std::string position = positionText(indexes, target.shape);
  std::uint64_t stride = 1;
  for (std::size_t axis = 1; axis < target.shape.size(); ++axis) {
    stride *= target.shape[axis - 1];
    auto level = thisRowIndex(target.table, axis);
    if (!level) return fail(level.error());
    position += " + " + *level + "*" + decimal(stride);
    if (position.size() > kFormulaCapacity) return fail(Error::NoSpaceLeft);
  }
  auto text = formatFormula("INDEX({}, {})", columnRef(target), position);
  if (!text) return fail(text.error());
  FormulaPiece read = atom(std::move(*text), op.resultType);
  read.dependsOnParent = index->dependsOnParent || target.shape.size() > 1;
  auto guarded = guardOwnElement(context, target, *index, std::move(read));
  if (!guarded) return fail(guarded.error());
  stack.push(std::move(*guarded));
  return {};
}

// p1. ... .pm.col[i0, ..., i(m-1)]. A reference with a range on any axis
// yields the ranged elements; a reference indexed on every axis yields one
// element, by INDEX for a one-level table and by a conditional MATCH
// through deeper paths.
Result<void> tableReferenceFormula(FormulaContext& context, const Operator& op, FormulaStack& stack) {
  const std::uint64_t nameCount = op.operandCount;
  KEELO_CHECK(nameCount >= 2, "audit formula: a table reference without a path");
  const std::uint64_t axes = nameCount - 1;

  std::string columnName = stack.take().text;
  std::vector<std::string> names(axes);
  for (std::uint64_t i = axes; i-- > 0;) names[i] = stack.take().text;
  std::string path;
  for (const std::string& name : names) {
    if (!path.empty()) path += '.';
    path += name;
  }
  const Target target = targetOf(context, std::move(path), std::move(columnName));
  KEELO_CHECK(target.shape.size() == axes, "audit formula: a reference with one index per axis expected");

  // Per axis, in axis order: its index, or nothing for a range.
  std::vector<std::optional<FormulaPiece>> taken(axes);
  bool hasRange = false;
  for (std::uint64_t k = axes; k-- > 0;) {
    FormulaPiece piece = stack.take();
    if (piece.rangeMarker) {
      FormulaPiece high = stack.take();
      FormulaPiece low = stack.take();
      KEELO_CHECK(high.text.empty() && low.text.empty(), "audit formula: a range with bounds");
      hasRange = true;
    } else {
      taken[k] = std::move(piece);
    }
  }
  if (hasRange && target.hypertable->elementCount() == 0) {
    // A hypertable without rows has no Excel table.
    stack.push(emptyRangePiece(op.resultType));
    return {};
  }
  const std::uint64_t length = hasRange ? op.resultLength : 0;
  // The presence of a range decides, not the length: a range over one row
  // is still a column to the spreadsheet.
  if (hasRange) context.arrayFormula = true;

  const ReadState state = readStateOf(context, target.path);
  if (state == ReadState::notStarted) {
    auto zero = zeroPiece(context, op.resultType);
    if (length > 1) {
      auto zeros = zeroArray(target, length, zero);
      if (!zeros) return fail(zeros.error());
      stack.push(std::move(*zeros));
    } else {
      zero.rangeLength = length;
      stack.push(std::move(zero));
    }
    return {};
  }

  std::vector<std::optional<FormulaPiece>> indexes(axes);
  bool dependsOnParent = false;
  for (std::uint64_t k = 0; k < axes; ++k) {
    if (!taken[k]) continue;
    auto index = scalarIndex(context, std::move(*taken[k]));
    if (!index) return fail(index.error());
    dependsOnParent = dependsOnParent || index->dependsOnParent;
    indexes[k] = std::move(*index);
  }
  const std::string column = columnRef(target);

  if (!hasRange) {
    Result<std::string> text;
    if (axes == 1) {
      text = formatFormula("INDEX( {}, {} + 1 )", column, operandText(*indexes[0], kAdditivePrecedence, false));
    } else {
      context.arrayFormula = true;
      std::string conditions;
      for (std::uint64_t k = axes; k-- > 0;) {
        const FormulaPiece compared = truthAsNumber(*indexes[k]);
        auto condition = k == 0 ? formatFormula("( {}[t] = {} )", target.table,
                                                operandText(compared, kComparisonPrecedence, true))
                                : formatFormula("( {}[t{}] = {} )", target.table, k,
                                                operandText(compared, kComparisonPrecedence, true));
        if (!condition) return fail(condition.error());
        if (!conditions.empty()) conditions += " * ";
        conditions += *condition;
      }
      // The conditions compare whole index columns; over a one-element
      // table they are single values, which MATCH refuses unless made an
      // array.
      text = target.hypertable->elementCount() == 1
                 ? formatFormula("INDEX( {}, MATCH( 1, IF( {}, {{1}}, {{0}} ), 0 ) )", column, conditions)
                 : formatFormula("INDEX( {}, MATCH( 1, IF( {}, 1, 0 ), 0 ) )", column, conditions);
    }
    if (!text) return fail(text.error());
    FormulaPiece read = atom(std::move(*text), op.resultType);
    read.dependsOnParent = dependsOnParent;
    auto guarded = guardOwnElement(context, target, *indexes[0], std::move(read));
    if (!guarded) return fail(guarded.error());
    stack.push(std::move(*guarded));
    return {};
  }

  FormulaPiece range = atom({}, op.resultType);
  range.rangeLength = std::max<std::uint64_t>(length, 1);
  range.dependsOnParent = dependsOnParent;
  const OwnRead own = state == ReadState::beingComputed ? ownRead(context, target.columnName) : OwnRead::final;
  // The row that decides what is final: the axis-0 index, or row 0 when
  // axis 0 is ranged over one row.
  std::optional<FormulaPiece> rowIndex = indexes[0];
  if (!rowIndex && target.shape[0] == 1) {
    rowIndex = atom("0", DataType::i64);
    rowIndex->integerLiteral = 0;
    rowIndex->tBound = 0;
  }
  if (own != OwnRead::final && !rowIndex) {
    auto thisRowT = thisRowIndex(target.table, 0);
    if (!thisRowT) return fail(thisRowT.error());
    auto gathered = ownRangeOverRows(context, target, indexes, length, own, std::move(range), *thisRowT);
    if (!gathered) return fail(gathered.error());
    stack.push(std::move(*gathered));
    return {};
  }
  auto text = finalRange(target, indexes, length);
  if (!text) return fail(text.error());
  range.text = std::move(*text);
  if (own == OwnRead::final) {
    stack.push(std::move(range));
    return {};
  }
  // The rows of one step: final as a whole, or zeros.
  auto zero = zeroLike(context, range);
  if (!zero) return fail(zero.error());
  FormulaPiece zeros = *zero;
  if (length > 1) {
    auto array = zeroArray(target, length, *zero);
    if (!array) return fail(array.error());
    zeros = std::move(*array);
  }
  if (auto known = knownFinal(*rowIndex, own)) {
    stack.push(*known ? std::move(range) : std::move(zeros));
    return {};
  }
  auto thisRowT = thisRowIndex(target.table, 0);
  if (!thisRowT) return fail(thisRowT.error());
  auto condition = finalRowCondition(*thisRowT, *rowIndex, own);
  if (!condition) return fail(condition.error());
  auto chosen = chooseFinal(*condition, std::move(range), zeros);
  if (!chosen) return fail(chosen.error());
  stack.push(std::move(*chosen));
  return {};
}

}  // namespace keelo
