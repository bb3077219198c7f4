#pragma once
// A small model for the expression-compiler tests: a run context holding a
// few shaped hypertables, and one table definition whose columns are read
// from expression texts.
//
// Hypertables (name: shape; columns):
//   inp:        [12];   x f64, n i64, s string, flag bool, d date, u usize
//   small:      [10];   x f64, s string
//   one:        [1];    x f64, d date
//   carvm.time: [4, 3]; policy_month i64, x f64
//   p.v:        [5, 3]; x i64
//   later:      registered but not run yet; c f64
//   tbl:        the table being compiled, with its declared columns

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "lang/token.hpp"
#include "project/definitions.hpp"
#include "project/project.hpp"

namespace keelo::test {

class ExprModel {
 public:
  // `shape`: the compiled table's own rows, then the rows of the tables
  // enclosing it.
  explicit ExprModel(std::vector<std::uint64_t> shape = {10});

  // Declares a column of tbl; the expression is its text up to and
  // including the `;`.
  ExprModel& column(std::string name, DataType type, std::string expression);

  // compileTable over the declared columns; standard error is kept in
  // `errors`.
  Result<void> compile();
  // Parses the expression of one column only (no type check).
  Result<void> parse(std::string_view name);

  TableColumn& columnNamed(std::string_view name);
  // The column's code in a compact text form (see renderCode).
  std::string code(std::string_view name);
  // The work-column specs as "usize/1 f64/1 ...".
  std::string specs() const;

  std::string errors;
  std::optional<Project> project;
  TableDefinition* definition = nullptr;  // lives in project->tables

 private:
  void tokenizeColumns();

  std::vector<std::uint64_t> shape_;
  std::vector<std::pair<std::string, std::string>> expressions_;
  std::unique_ptr<std::string> text_;
  std::vector<Token> tokens_;
};

// Items separated by blanks: i64 values as digits (5), f64 with an f (2.5f),
// strings quoted ('abc'), bools as true/false, an open range bound as _, an
// id list as {a.b}; operators by tag name, Tn as Tn<N>, a call as
// <name>/<arguments>, a table reference as Ref/<operands>x<length>.
std::string renderCode(const std::vector<RpnItem>& code);

// Runs f with standard error captured and returns what was written.
template <class F>
std::string captureErrors(F&& f);

}  // namespace keelo::test

#include <gtest/gtest.h>

template <class F>
std::string keelo::test::captureErrors(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}
