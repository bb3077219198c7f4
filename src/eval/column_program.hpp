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

#include <cstdint>
#include <span>
#include <vector>

#include "columns/column.hpp"
#include "columns/rpn_item.hpp"
#include "columns/value_view.hpp"
#include "eval/eval_cursor.hpp"
#include "eval/gathers.hpp"
#include "log/error.hpp"

namespace keelo {

class Project;
class Hypertable;
struct TableDefinition;
struct TableColumn;

class ColumnProgram {
 public:
  // The definition's work columns are allocated; `hypertable` is the one
  // being computed and `target` its column for `column`. Errors:
  // OutOfMemory, Overflow (scratch sizes).
  static Result<ColumnProgram> bind(Project& project, TableDefinition& definition, Hypertable& hypertable,
                                    const TableColumn& column, Column& target) noexcept;

  // Computes the column for step cursor.step under every parent combination
  // and stores it at that row. The first failure is logged and returned.
  Result<void> runStep(const EvalCursor& cursor) const noexcept;

  using StoreFn = Result<void> (*)(Column& target, std::uint64_t step, const Column& value) noexcept;

  enum class StepKind : std::uint8_t { kernel, selfGather, tableGather, notImplemented, selfRangeNotImplemented,
                                       specialNotImplemented };
  struct Step {
    StepKind kind = StepKind::kernel;
    NodeKind node = NodeKind::Unreachable;
    Kernel kernel = nullptr;
    std::uint32_t firstArg = 0;
    std::uint32_t argCount = 0;
    std::uint32_t gather = 0;  // index into the self or table gathers
    ResultView result;
  };

 private:
  std::vector<Step> steps_;
  std::vector<ValueView> args_;
  std::vector<SelfGather> selfGathers_;
  std::vector<TableGather> tableGathers_;
  Column* target_ = nullptr;
  const Column* value_ = nullptr;  // the column's final value
  StoreFn store_ = nullptr;
};

}  // namespace keelo
