/*
 * Captures what the test process writes to standard error, and builds hypertables and input
 * definitions in memory without a parser or files. A hypertable is made and shaped first and then
 * filled column by column; an input definition can be turned into its empty hypertable. A refused
 * column or shape is recorded as a test failure, but the builders still return their object.
 */
#pragma once
// Small fixtures for the io tests: a time-zone guard, a standard-error
// capture and hypertables filled by hand.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "columns/hypertable.hpp"
#include "project/definitions.hpp"
#include "support/run_keelo.hpp"
#include "support/time_zone.hpp"

namespace keelo {
// Failed expectations print the error's name.
inline void PrintTo(Error error, std::ostream* out) { *out << errorName(error); }
}  // namespace keelo

namespace keelo::test {

// Redirects standard error into a file until text() is called.
class StandardErrorCapture {
 public:
  StandardErrorCapture() : path_(dir_.file("stderr.txt")) {
    // Text still buffered from before the capture goes to the real standard error, not into the
    // file.
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StandardErrorCapture() { restore(); }
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

  std::string text() {
    restore();
    return readFile(path_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    // Buffered text must reach the file before the descriptor is switched back.
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    // Marks the capture as ended, so the destructor does nothing after text().
    saved_ = -1;
  }
  // Declared before path_, which the constructor derives from it.
  TempDir dir_;
  std::string path_;
  int saved_ = -1;
};

// A hypertable of the columns, reshaped to the shape (zero-filled); fill it
// with fillColumn.
inline Hypertable makeHypertable(HypertableKind kind, std::initializer_list<std::pair<const char*, DataType>> columns,
                                 std::initializer_list<std::uint64_t> shape) {
  Hypertable hypertable = Hypertable::init(kind);
  for (const auto& [name, type] : columns) EXPECT_TRUE(hypertable.addColumn(name, type).has_value());
  EXPECT_TRUE(hypertable.reshape(shape).has_value());
  return hypertable;
}

template <class T>
void fillColumn(Hypertable& hypertable, const char* name, std::initializer_list<T> values) {
  Column* column = hypertable.findColumn(name);
  // ASSERT leaves only this function; the calling test goes on unless it checks for the failure.
  ASSERT_NE(column, nullptr) << name;
  auto& array = column->as<T>();
  ASSERT_EQ(array.elementCount(), values.size()) << name;
  std::size_t i = 0;
  for (const T& value : values) array[i++] = value;
}

inline InputDefinition makeInputDefinition(
    std::initializer_list<std::pair<const char*, DataType>> columns,
    std::initializer_list<std::pair<const char*, const char*>> informats = {}) {
  InputDefinition definition;
  for (const auto& [name, type] : columns) {
    InputColumn column;
    column.type = type;
    for (const auto& [informatColumn, informat] : informats) {
      // Compares characters, not pointers. An informat for an unlisted column is ignored, and the
      // last of several for one column wins.
      if (std::string_view(informatColumn) == name) column.informat = informat;
    }
    // Only a date column without an informat of its own gets the default; other types stay without
    // one.
    if (!column.informat && type == DataType::date) column.informat = std::string(kDefaultDateInformat);
    EXPECT_TRUE(definition.addColumn(name, std::move(column)).has_value());
  }
  return definition;
}

// The hypertable the parser registers for an input definition.
inline Hypertable inputHypertable(const InputDefinition& definition) {
  Hypertable hypertable = Hypertable::init(HypertableKind::input);
  for (const auto& [name, column] : definition.columns) EXPECT_TRUE(hypertable.addColumn(name, column.type).has_value());
  return hypertable;
}

}  // namespace keelo::test
