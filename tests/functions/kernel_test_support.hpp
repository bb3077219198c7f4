#pragma once
// Argument columns for kernel tests, the call through the binder and time
// zone switching.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "columns/value_types.hpp"
#include "columns/value_view.hpp"
#include "functions/kernel_support.hpp"
#include "functions/special_functions.hpp"
#include "support/time_zone.hpp"

namespace keelo::kernel_tests {

// One argument: typed elements in flat order and the first-axis length.
struct Arg {
  DataType type = DataType::f32;
  std::vector<unsigned char> bytes;
  std::uint64_t count = 0;
  std::uint64_t rows = 1;

  ValueView view() const { return {type, bytes.data(), count, rows}; }

  template <class T>
  T at(std::size_t i) const {
    T value;
    std::memcpy(&value, bytes.data() + i * sizeof(T), sizeof(T));
    return value;
  }
};

template <class T>
Arg col(std::initializer_list<T> values, std::uint64_t rows = 1) {
  Arg arg{dataTypeOf<T>, std::vector<unsigned char>(values.size() * sizeof(T)), values.size(), rows};
  if (values.size() != 0) std::memcpy(arg.bytes.data(), values.begin(), values.size() * sizeof(T));
  return arg;
}
inline Arg dates(std::initializer_list<std::int64_t> seconds, std::uint64_t rows = 1) {
  std::vector<Date> values;
  for (std::int64_t s : seconds) values.push_back(static_cast<Date>(s));
  Arg arg{DataType::date, std::vector<unsigned char>(values.size() * sizeof(Date)), values.size(), rows};
  if (!values.empty()) std::memcpy(arg.bytes.data(), values.data(), values.size() * sizeof(Date));
  return arg;
}
inline Arg strings(std::initializer_list<std::string_view> texts, std::uint64_t rows = 1) {
  std::vector<StringCell> cells;
  for (std::string_view text : texts) cells.push_back(StringCell::fromText(text));
  Arg arg{DataType::string, std::vector<unsigned char>(cells.size() * sizeof(StringCell)), cells.size(), rows};
  if (!cells.empty()) std::memcpy(arg.bytes.data(), cells.data(), cells.size() * sizeof(StringCell));
  return arg;
}
// An argument of `type` without elements and with `rows` rows.
inline Arg empty(DataType type, std::uint64_t rows = 0) { return {type, {}, 0, rows}; }

struct Outcome {
  KernelFault fault = KernelFault::none;
  Arg result;
  template <class T>
  T at(std::size_t i) const {
    return result.at<T>(i);
  }
};

inline std::size_t elementSize(DataType type) {
  switch (type) {
    case DataType::f32: case DataType::i32: return 4;
    case DataType::f64: case DataType::i64: case DataType::date: case DataType::usize: return 8;
    case DataType::string: return sizeof(StringCell);
    case DataType::boolean: return 1;
  }
  return 8;
}

inline Kernel kernelFor(SpecialFunction fn, DataType resultType, const std::vector<Arg>& args) {
  std::vector<DataType> types;
  for (const Arg& arg : args) types.push_back(arg.type);
  return findSpecialFunctionKernel(fn, resultType, types);
}

// Binds fn for the arguments' types and runs it into a result of
// `resultCount` elements, first filled with a marker byte (0xA5) so that an
// element left unwritten shows.
inline Outcome call(SpecialFunction fn, DataType resultType, std::uint64_t resultCount, const std::vector<Arg>& args) {
  Outcome outcome;
  outcome.result = {resultType, std::vector<unsigned char>(resultCount * elementSize(resultType) + 1, 0xA5),
                    resultCount, 1};
  Kernel kernel = kernelFor(fn, resultType, args);
  if (kernel == nullptr) {
    ADD_FAILURE() << "no kernel bound";
    outcome.fault = KernelFault::none;
    return outcome;
  }
  std::vector<ValueView> views;
  for (const Arg& arg : args) views.push_back(arg.view());
  ResultView result{resultType, outcome.result.bytes.data(), resultCount, 1};
  outcome.fault = kernel(views, result);
  EXPECT_EQ(outcome.result.bytes.back(), 0xA5) << "wrote past the result";
  return outcome;
}

// Runs fn with its result written over the storage of args[alias] (which
// must hold resultCount elements of the result type); returns that storage.
inline Outcome callInPlace(SpecialFunction fn, DataType resultType, std::uint64_t resultCount,
                           std::vector<Arg> args, std::size_t alias) {
  Outcome outcome;
  Kernel kernel = kernelFor(fn, resultType, args);
  if (kernel == nullptr) {
    ADD_FAILURE() << "no kernel bound";
    return outcome;
  }
  std::vector<ValueView> views;
  for (const Arg& arg : args) views.push_back(arg.view());
  ResultView result{resultType, args[alias].bytes.data(), resultCount, 1};
  outcome.fault = kernel(views, result);
  outcome.result = args[alias];
  return outcome;
}

// Equal as stored bits for floats (so -0.0 differs from +0.0; NaN matches NaN).
template <class T>
bool sameElement(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
  } else {
    return a == b;
  }
}

using test::TimeZone;

inline constexpr const char* kTimeZones[] = {"UTC", "Asia/Tokyo", "America/New_York"};

// Seconds of local midnight on a calendar day in the current zone.
inline std::int64_t localMidnight(int year, int month, int day) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&fields));
}

}  // namespace keelo::kernel_tests

namespace keelo {
inline std::ostream& operator<<(std::ostream& out, KernelFault fault) {
  switch (fault) {
    case KernelFault::none: return out << "none";
    case KernelFault::overflow: return out << "overflow";
    case KernelFault::conversion: return out << "conversion";
    case KernelFault::divisionByZero: return out << "divisionByZero";
    case KernelFault::emptyArgument: return out << "emptyArgument";
    case KernelFault::groupShape: return out << "groupShape";
    case KernelFault::dateRange: return out << "dateRange";
  }
  return out << static_cast<int>(fault);
}
}  // namespace keelo
