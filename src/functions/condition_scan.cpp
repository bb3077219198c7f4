/*
 * Moves one condition of a row scan forward: from a candidate row it finds the nearest row, that
 * one included, whose element converts to true. The element type is resolved once per call, so the
 * loop runs on a concrete type.
 */
#include "functions/condition_scan.hpp"

#include "columns/conversions.hpp"
#include "platform/panic.hpp"

namespace keelo::functions {
namespace {

template <class T>
std::uint64_t firstTruthyOf(const T* data, std::uint64_t start, std::uint64_t from, std::uint64_t n,
                            bool constant) noexcept {
  // Element 0 answers for the whole group, so a truthy one leaves the candidate in place: from 3
  // with n 8 gives 3, a false one gives 8.
  if (constant) return castValue<bool>(data[0]) ? from : n;
  // Rows count from the group's start: start 8 and from 2 read data[10] first and return 2 for it.
  const T* group = data + start;
  for (std::uint64_t j = from; j < n; ++j) {
    if (castValue<bool>(group[j])) return j;
  }
  return n;
}

}  // namespace

std::uint64_t firstTruthyRow(const ValueView& condition, std::uint64_t start, std::uint64_t from, std::uint64_t n,
                             bool constant) noexcept {
  switch (condition.type) {
    case DataType::f32: return firstTruthyOf(condition.as<float>(), start, from, n, constant);
    case DataType::i32: return firstTruthyOf(condition.as<std::int32_t>(), start, from, n, constant);
    case DataType::f64: return firstTruthyOf(condition.as<double>(), start, from, n, constant);
    case DataType::i64: return firstTruthyOf(condition.as<std::int64_t>(), start, from, n, constant);
    case DataType::date: return firstTruthyOf(condition.as<Date>(), start, from, n, constant);
    case DataType::boolean: return firstTruthyOf(condition.as<bool>(), start, from, n, constant);
    case DataType::usize: return firstTruthyOf(condition.as<std::uint64_t>(), start, from, n, constant);
    case DataType::string: break;
  }
  panic("a string condition reached a row scan");
}

}  // namespace keelo::functions
