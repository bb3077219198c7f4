#pragma once
// One column's postfix code bound for a table run.
//
// Binding walks the code once with a stack of value descriptors, as the
// interpreter would, and turns every operator into a step that already holds
// its kernel (chosen by the operand and result types), the views of its
// operands and its result work column, or its bound reference read. Work
// columns, literals and referenced columns keep their storage for the whole
// table run, so running a step for t is a plain walk over these records:
// no lookup, allocation or type switch.
//
// Two facts found while binding save work at every step: a value whose
// inputs are all one element (a literal, t, or results of those) is computed
// as one element that serves every parent combination; and a value that no
// step changes (it reads only literals, t1 ... tN and hypertables other than
// the one being computed) is computed at the first step into storage of its
// own and kept for the later steps. A row count ($rows) of a full range
// reads the referenced column's shape and copies none of its cells.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "columns/column.hpp"
#include "columns/rpn_item.hpp"
#include "columns/value_view.hpp"
#include "error/error.hpp"
#include "eval/eval_cursor.hpp"
#include "eval/gathers.hpp"

namespace keelo {

class Project;
class Hypertable;
struct TableDefinition;
struct TableColumn;

// The rows of the table's own columns at the current and the previous step,
// one element per parent combination, kept contiguous beside the (strided)
// hypertable: a self reference to row t or t - 1 reads them instead of
// gathering cells one hypertable block apart.
struct SelfRows {
  std::vector<Column> current;   // per table column, declaration order
  std::vector<Column> previous;
  std::vector<char> used;        // read by some self reference
};

class ColumnProgram {
 public:
  // The definition's work columns are allocated; `hypertable` is the one
  // being computed and `target` its column for `column`. Errors:
  // OutOfMemory, Overflow (scratch sizes).
  // columnIndex: the column's position in declaration order.
  static Result<ColumnProgram> bind(Project& project, TableDefinition& definition, Hypertable& hypertable,
                                    const TableColumn& column, std::size_t columnIndex, Column& target,
                                    SelfRows& selfRows) noexcept;

  // The same code with every shortcut off: each operator computes its whole
  // work column at every step and nothing is kept from one step to the
  // next. It reads as the interpreter of the language describes a step, so
  // tests run a module under both bindings and compare every cell.
  static Result<ColumnProgram> bindPlain(Project& project, TableDefinition& definition, Hypertable& hypertable,
                                         const TableColumn& column, Column& target) noexcept;

  // Computes the column for step cursor.step under every parent combination
  // and stores it at that row. The first failure is logged and returned.
  // With `row` (the column's entry in SelfRows.current) the value is stored
  // there first and copied on into the hypertable.
  Result<void> runStep(const EvalCursor& cursor, Column* row) const noexcept;

  using StoreFn = Result<void> (*)(Column& target, std::uint64_t step, const Column& value) noexcept;

  enum class StepKind : std::uint8_t { kernel, selfGather, tableGather, notImplemented, selfRangeNotImplemented,
                                       specialNotImplemented, skipped };
  struct Step {
    StepKind kind = StepKind::kernel;
    NodeKind node = NodeKind::Unreachable;
    Kernel kernel = nullptr;
    std::uint32_t firstArg = 0;
    std::uint32_t argCount = 0;
    std::uint32_t gather = 0;  // index into the self or table gathers
    // The result is the same at every step of the run: computed at the first
    // step into storage of the program's own, then kept.
    bool firstStepOnly = false;
    ResultView result;
  };

 private:
  std::vector<Step> steps_;
  std::vector<ValueView> args_;
  std::vector<SelfGather> selfGathers_;
  std::vector<TableGather> tableGathers_;
  std::vector<std::unique_ptr<Column>> keptResults_;  // storage of one-element and first-step-only results
  Column* target_ = nullptr;
  const Column* value_ = nullptr;  // the column's final value
  StoreFn store_ = nullptr;
  StoreFn copyRow_ = nullptr;  // a row of the column's own type into the hypertable
};

}  // namespace keelo
