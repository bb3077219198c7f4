/*
 * Holds the constant table of special functions, finds a record in it by name, and appends postfix
 * items to a column's code. A lookup goes through an index by name length which, like the check of
 * the table's order, is worked out at compile time. Literals become one-element arrays wrapped in
 * a Column, and both they and the operators reach column.code through one helper that turns a
 * failed allocation into an error result.
 */
#include "expr/rpn.hpp"

#include <array>
#include <new>
#include <utility>

namespace keelo {

namespace {

// A null resultType means that the type depends on the arguments: functionResultType in
// expr/type_check.cpp then needs a case for the kind, because its default branch insists on a
// fixed type. A null maxArgs leaves the argument count open upwards.
constexpr Operator functionRecord(std::uint64_t minArgs, std::optional<std::uint64_t> maxArgs, NodeKind kind,
                                  std::optional<DataType> resultType) noexcept {
  return Operator{0, minArgs, maxArgs, 0, 1, kind, resultType};
}

// Grouped by name length so that a lookup compares only names of its length.
constexpr std::array<SpecialFunctionEntry, 18> kSpecialFunctions = {{
    {"if", functionRecord(3, 3, NodeKind::SpecialFunctionIf, std::nullopt)},
    {"or", functionRecord(2, 2, NodeKind::SpecialFunctionOr, DataType::boolean)},
    {"day", functionRecord(1, 1, NodeKind::SpecialFunctionDay, DataType::i32)},
    {"sum", functionRecord(1, 1, NodeKind::SpecialFunctionSum, std::nullopt)},
    {"mod", functionRecord(2, 2, NodeKind::SpecialFunctionMod, std::nullopt)},
    {"min", functionRecord(2, 2, NodeKind::SpecialFunctionMin, std::nullopt)},
    {"max", functionRecord(2, 2, NodeKind::SpecialFunctionMax, std::nullopt)},
    {"year", functionRecord(1, 1, NodeKind::SpecialFunctionYear, DataType::i32)},
    {"date", functionRecord(3, 3, NodeKind::SpecialFunctionDate, DataType::date)},
    {"rows", functionRecord(1, 1, NodeKind::SpecialFunctionRows, DataType::i32)},
    {"month", functionRecord(1, 1, NodeKind::SpecialFunctionMonth, DataType::i32)},
    {"floor", functionRecord(1, 1, NodeKind::SpecialFunctionFloor, DataType::i32)},
    {"lookup", functionRecord(2, std::nullopt, NodeKind::SpecialFunctionLookup, std::nullopt)},
    {"sumifs", functionRecord(2, std::nullopt, NodeKind::SpecialFunctionSumifs, std::nullopt)},
    {"days360", functionRecord(2, 2, NodeKind::SpecialFunctionDays360, DataType::i32)},
    {"ceiling", functionRecord(1, 1, NodeKind::SpecialFunctionCeiling, DataType::i32)},
    {"min_range", functionRecord(1, 1, NodeKind::SpecialFunctionMinRange, std::nullopt)},
    {"max_range", functionRecord(1, 1, NodeKind::SpecialFunctionMaxRange, std::nullopt)},
}};

constexpr std::size_t kShortestName = 2;
constexpr std::size_t kLongestName = 9;

// kFirstOfLength[n] is the position of the first entry whose name is at
// least n bytes long, so the names of length n are the entries from
// kFirstOfLength[n] up to kFirstOfLength[n + 1].
constexpr std::array<std::size_t, kLongestName + 2> kFirstOfLength = [] {
  // With the table above, lengths 3, 4 and 5 start at 2, 7 and 10, so the four-byte names are
  // entries 7 to 9. No name has 8 bytes: first[8] and first[9] are both 16, which makes that group
  // empty.
  std::array<std::size_t, kLongestName + 2> first{};
  for (std::size_t length = 0; length < first.size(); ++length) {
    std::size_t position = 0;
    // The size test ends the scan for length 10, longer than every name, at 18. That end position
    // closes the group of 9-byte names.
    while (position < kSpecialFunctions.size() && kSpecialFunctions[position].name.size() < length)
      ++position;
    first[length] = position;
  }
  return first;
}();

// Compares neighbours for order and both ends with the length constants, so an entry added out of
// place, or with a new shortest or longest name, stops the build instead of being missed by
// lookups.
constexpr bool groupedByLength() {
  for (std::size_t i = 1; i < kSpecialFunctions.size(); ++i) {
    if (kSpecialFunctions[i - 1].name.size() > kSpecialFunctions[i].name.size()) return false;
  }
  return kSpecialFunctions.front().name.size() == kShortestName &&
         kSpecialFunctions.back().name.size() == kLongestName;
}
static_assert(groupedByLength(), "special functions must be grouped by name length");

// The emit functions are noexcept, so a std::bad_alloc that got past this handler would end the
// program.
template <class Body>
Result<void> appendItem(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
    return {};
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
}

template <class T>
Result<void> emitLiteral(TableColumn& column, const T& value) noexcept {
  // T selects the element type and the shape {1} makes it a single value; an error from create is
  // passed on unchanged.
  auto array = NdArray<T>::create({1}, value);
  if (!array) return fail(array.error());
  return emitColumnValue(column, Column(std::move(*array)));
}

}  // namespace

std::span<const SpecialFunctionEntry> specialFunctions() noexcept { return kSpecialFunctions; }

const Operator* findSpecialFunction(std::string_view name) noexcept {
  // Keeps both reads of kFirstOfLength in range: for length 9 the upper one reads index 10, the
  // last element. An empty name is turned away here too.
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (std::size_t i = kFirstOfLength[name.size()]; i < kFirstOfLength[name.size() + 1]; ++i) {
    if (kSpecialFunctions[i].name == name) return &kSpecialFunctions[i].record;
  }
  return nullptr;
}

Result<void> emitOperator(TableColumn& column, const Operator& record) noexcept {
  return appendItem([&] { column.code.emplace_back(record); });
}

Result<void> emitColumnValue(TableColumn& column, Column value) noexcept {
  return appendItem([&] { column.code.emplace_back(std::move(value)); });
}

Result<void> emitIntLiteral(TableColumn& column, std::int64_t value) noexcept {
  return emitLiteral(column, value);
}

Result<void> emitFloatLiteral(TableColumn& column, double value) noexcept {
  return emitLiteral(column, value);
}

Result<void> emitStringLiteral(TableColumn& column, const StringCell& cell) noexcept {
  return emitLiteral(column, cell);
}

Result<void> emitBoolLiteral(TableColumn& column, bool value) noexcept { return emitLiteral(column, value); }

}  // namespace keelo
