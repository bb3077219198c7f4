/*
 * Supplies what is needed to bind compiled column code to real columns. The view functions
 * describe a column's storage to the kernels, storeFor picks the function that writes a final
 * value into its target column, and the three operator mappings turn a parsed node kind into the
 * enum its kernel family is looked up by. The reference functions read names out of string
 * columns, and resolveTableReference follows them through the project to a column that has
 * storage.
 */
#include "eval/binding_support.hpp"

#include <string>

#include "columns/hypertable.hpp"
#include "columns/store.hpp"
#include "platform/panic.hpp"
#include "project/project.hpp"

namespace keelo {
namespace {

// storeFor instantiates this for every pair of types, so pairs of a string and a non-string must
// compile as well. They become a panic, since no conversion is attempted between the two; string
// to string takes the copying branch.
template <DataType Dst, DataType Src>
Result<void> storeTyped(Column& target, std::uint64_t step, const Column& value) noexcept {
  if constexpr ((Dst == DataType::string) != (Src == DataType::string)) {
    panic("a string value met a column of another type");
  } else {
    return copyConvert(target.array<Dst>(), step, value.array<Src>());
  }
}

// The text of element i of a string column (a reference's names).
std::string_view cellText(const Column& names, std::uint64_t i) noexcept {
  return names.array<DataType::string>().data()[i].text();
}

}  // namespace

ValueView viewOf(const Column& column) noexcept {
  ValueView view;
  view.type = column.type();
  // The explicit return type gives the lambda one type for every element type that visit may pass.
  // The view borrows this pointer, so the column's storage must outlive it.
  view.data = column.visit([](const auto& array) -> const void* { return array.data(); });
  view.count = column.elementCount();
  auto shape = column.shape();
  view.rows = shape.empty() ? 0 : shape[0];
  return view;
}

ResultView resultViewOf(Column& column) noexcept {
  ResultView view;
  view.type = column.type();
  view.data = column.visit([](auto& array) -> void* { return array.data(); });
  view.count = column.elementCount();
  auto shape = column.shape();
  view.rows = shape.empty() ? 0 : shape[0];
  return view;
}

ColumnProgram::StoreFn storeFor(DataType target, DataType value) noexcept {
  // Each dispatch turns a runtime type into a tag whose static value can serve as a template
  // argument. Two nested ones select a single storeTyped instance, so the types are resolved once
  // and later stores go through a plain function pointer.
  return dispatchDataType(target, [&](auto dst) {
    return dispatchDataType(value, [&](auto src) -> ColumnProgram::StoreFn {
      return &storeTyped<decltype(dst)::value, decltype(src)::value>;
    });
  });
}

std::optional<ArithmeticOp> arithmeticOpOf(NodeKind kind) noexcept {
  switch (kind) {
    case NodeKind::Plus: return ArithmeticOp::plus;
    case NodeKind::Minus: return ArithmeticOp::minus;
    case NodeKind::Times: return ArithmeticOp::times;
    case NodeKind::Div: return ArithmeticOp::div;
    case NodeKind::Pow: return ArithmeticOp::pow;
    // An empty result only says that the node belongs to another family, so a caller can go on to
    // the next mapping.
    default: return std::nullopt;
  }
}

std::optional<ComparisonOp> comparisonOpOf(NodeKind kind) noexcept {
  switch (kind) {
    case NodeKind::Gt: return ComparisonOp::gt;
    case NodeKind::Lt: return ComparisonOp::lt;
    case NodeKind::Eq: return ComparisonOp::eq;
    case NodeKind::Gte: return ComparisonOp::gte;
    case NodeKind::Lte: return ComparisonOp::lte;
    case NodeKind::Neq: return ComparisonOp::neq;
    default: return std::nullopt;
  }
}

std::optional<SpecialFunction> specialFunctionOf(NodeKind kind) noexcept {
  switch (kind) {
    case NodeKind::SpecialFunctionYear: return SpecialFunction::year;
    case NodeKind::SpecialFunctionMonth: return SpecialFunction::month;
    case NodeKind::SpecialFunctionDay: return SpecialFunction::day;
    case NodeKind::SpecialFunctionFloor: return SpecialFunction::floor;
    case NodeKind::SpecialFunctionDate: return SpecialFunction::date;
    case NodeKind::SpecialFunctionIf: return SpecialFunction::if_;
    case NodeKind::SpecialFunctionLookup: return SpecialFunction::lookup;
    case NodeKind::SpecialFunctionSum: return SpecialFunction::sum;
    case NodeKind::SpecialFunctionDays360: return SpecialFunction::days360;
    case NodeKind::SpecialFunctionCeiling: return SpecialFunction::ceiling;
    case NodeKind::SpecialFunctionMod: return SpecialFunction::mod;
    case NodeKind::SpecialFunctionOr: return SpecialFunction::or_;
    case NodeKind::SpecialFunctionMin: return SpecialFunction::min;
    case NodeKind::SpecialFunctionMax: return SpecialFunction::max;
    case NodeKind::SpecialFunctionMinRange: return SpecialFunction::minRange;
    case NodeKind::SpecialFunctionMaxRange: return SpecialFunction::maxRange;
    case NodeKind::SpecialFunctionRows: return SpecialFunction::rows;
    case NodeKind::SpecialFunctionSumifs: return SpecialFunction::sumifs;
    default: return std::nullopt;
  }
}

// Only element 0 is read. The returned view refers to text held by the column and must not outlive
// it.
std::string_view selfReferenceName(const Column* nameValue) {
  KEELO_CHECK(nameValue != nullptr && nameValue->type() == DataType::string && nameValue->elementCount() > 0,
              "a reference without its name");
  return cellText(*nameValue, 0);
}

ReferencedColumn resolveTableReference(const Project& project, const Column* pathValue) {
  // Two names are the minimum: at least one for the hypertable's path and the last for the column.
  KEELO_CHECK(pathValue != nullptr && pathValue->type() == DataType::string && pathValue->elementCount() >= 2,
              "a table reference without its path");
  const std::uint64_t names = pathValue->elementCount();
  std::string joined;
  // The bound leaves out the last name. Names a, b and c give the path "a.b" here and the column
  // name "c" below.
  for (std::uint64_t i = 0; i + 1 < names; ++i) {
    if (i > 0) joined += '.';
    joined += cellText(*pathValue, i);
  }
  ReferencedColumn referenced;
  referenced.columnName = cellText(*pathValue, names - 1);
  auto position = project.hypertables.position(joined);
  KEELO_CHECK(position.has_value(), "a table reference to a missing hypertable");
  const auto& entry = project.hypertables.at(*position);
  // Taken from the map's key and not from joined, which is destroyed on return and would leave the
  // view dangling.
  referenced.path = entry.first;
  referenced.hypertable = &entry.second;
  referenced.column = entry.second.findColumn(referenced.columnName);
  // The caller receives a column it can read at once, so one that is absent or still unsized stops
  // here.
  KEELO_CHECK(referenced.column != nullptr && !referenced.column->isUnsized(),
              "a table reference to a column without storage");
  return referenced;
}

}  // namespace keelo
