// Column code bound with every shortcut off, to check the shortcuts against.
//
// A walk over the postfix code with a stack of value descriptors: a value
// item is pushed as it is, every operator reads its operands, writes its
// whole work column (one value, or one range, per parent combination) at
// every step and pushes it; t and t0 ... tN push their index work columns.
// Nothing is computed once for all steps or all parent combinations, no row
// is kept beside the hypertable, and every reference position is computed
// anew at every step.

#include <string>
#include <vector>

#include "columns/hypertable.hpp"
#include "eval/binding_support.hpp"
#include "eval/column_program.hpp"
#include "platform/panic.hpp"
#include "project/definitions.hpp"
#include "project/project.hpp"

namespace keelo {
namespace {

// For a value, the view is what a kernel reads, and column leads to the cells where a name's text
// or the final result is needed. A range marker has an empty view and a null column, and lies
// above its two bounds, which stay on the stack as entries of their own.
struct PlainEntry {
  bool rangeMarker = false;
  ValueView view;
  const Column* column = nullptr;
};

// Operands come off in the reverse of the order they were written. An empty stack means the
// postfix code is malformed, so it stops at the check.
PlainEntry popEntry(std::vector<PlainEntry>& stack) {
  KEELO_CHECK(!stack.empty(), "an operator found too few operands");
  PlainEntry entry = stack.back();
  stack.pop_back();
  return entry;
}

}  // namespace

// The hypertable must be shaped and the work columns allocated first, because the program keeps
// pointers into the work columns and into column.code. Both must stay in place while it is used.
// Malformed code stops at a check, while a table gather that cannot be bound comes back as an
// error.
Result<ColumnProgram> ColumnProgram::bindPlain(Project& project, TableDefinition& definition,
                                               Hypertable& hypertable, const TableColumn& column,
                                               Column& target) noexcept {
  return guardAllocation([&]() -> Result<ColumnProgram> {
    ColumnProgram program;
    std::vector<PlainEntry> stack;
    // All steps share one argument list, and each kernel step marks its slice of it. With four
    // views already in the list, a binary operator gets firstArg 4 and argCount 2, and the list
    // grows to six. firstArg must be read before the views are appended.
    auto addKernelStep = [&](Step step, const std::vector<PlainEntry>& operands) {
      step.kind = StepKind::kernel;
      step.firstArg = static_cast<std::uint32_t>(program.args_.size());
      step.argCount = static_cast<std::uint32_t>(operands.size());
      for (const PlainEntry& operand : operands) {
        KEELO_CHECK(!operand.rangeMarker, "a range marker as an operand");
        program.args_.push_back(operand.view);
      }
      program.steps_.push_back(step);
    };

    for (const RpnItem& item : column.code) {
      if (item.isValue()) {
        stack.push_back(PlainEntry{false, viewOf(item.value()), &item.value()});
        continue;
      }
      const Operator& op = item.op();
      // The bounds are not popped here. A reference that finds the marker on top must take three
      // entries for that index: the marker and both bounds.
      if (op.kind == NodeKind::Range) {
        stack.push_back(PlainEntry{true, {}, nullptr});
        continue;
      }
      KEELO_CHECK(op.slot < definition.workColumns.size(), "operator slot names no work column");
      Column& work = definition.workColumns[op.slot];
      const PlainEntry result{false, viewOf(work), &work};
      Step step;
      step.node = op.kind;
      step.result = resultViewOf(work);

      if (op.kind == NodeKind::T || op.kind == NodeKind::Tn) {
        // The runner fills the index work columns.
      } else if (auto arithmetic = arithmeticOpOf(op.kind)) {
        // The right operand was pushed last. For 5 - 3 the stack holds 5 below 3, and the kernel
        // must get {5, 3}, so the order is restored in the list.
        PlainEntry right = popEntry(stack);
        PlainEntry left = popEntry(stack);
        step.kernel = findArithmeticKernel(*arithmetic, work.type(), left.view.type, right.view.type);
        KEELO_CHECK(step.kernel != nullptr, "no arithmetic kernel for the operand types");
        addKernelStep(step, {left, right});
      } else if (auto comparison = comparisonOpOf(op.kind)) {
        PlainEntry right = popEntry(stack);
        PlainEntry left = popEntry(stack);
        step.kernel = findComparisonKernel(*comparison, left.view.type, right.view.type);
        KEELO_CHECK(step.kernel != nullptr, "no comparison kernel for the operand types");
        addKernelStep(step, {left, right});
      } else if (op.kind == NodeKind::UnaryMinus) {
        PlainEntry operand = popEntry(stack);
        step.kernel = findNegateKernel(work.type(), operand.view.type);
        KEELO_CHECK(step.kernel != nullptr, "no negation kernel for the operand type");
        addKernelStep(step, {operand});
      } else if (op.kind == NodeKind::SelfRef) {
        // The parser writes the index first and the column's name after it, so the name is on top.
        const std::string_view name = selfReferenceName(popEntry(stack).column);
        PlainEntry index = popEntry(stack);
        // The two bounds must come off even though nothing is gathered, or they would be left
        // below the result and fail the final check.
        if (index.rangeMarker) {
          popEntry(stack);  // the range's two bounds
          popEntry(stack);
          step.kind = StepKind::selfRangeNotImplemented;
        } else {
          const Column* source = hypertable.findColumn(name);
          KEELO_CHECK(source != nullptr && !source->isUnsized(), "self reference to a column without storage");
          step.kind = StepKind::selfGather;
          step.gather = static_cast<std::uint32_t>(program.selfGathers_.size());
          program.selfGathers_.push_back(SelfGather::bind(*source, name, index.view, step.result));
        }
        program.steps_.push_back(step);
      } else if (op.kind == NodeKind::HypertableRef) {
        const ReferencedColumn referenced = resolveTableReference(project, popEntry(stack).column);
        std::vector<GatherAxis> axes(referenced.column->shape().size());
        // Indices were pushed first axis first, so the last axis is filled first. For [t, :] over
        // two axes, the first turn pops the marker and two bounds into axes[1], and the second
        // pops t into axes[0].
        for (std::size_t i = axes.size(); i-- > 0;) {
          PlainEntry index = popEntry(stack);
          if (index.rangeMarker) {
            popEntry(stack);
            popEntry(stack);
            axes[i].range = true;
          } else {
            axes[i].index = index.view;
          }
        }
        auto gather = TableGather::bind(*referenced.column, std::move(axes), referenced.path, referenced.columnName,
                                        step.result);
        if (!gather) return fail(gather.error());
        step.kind = StepKind::tableGather;
        step.gather = static_cast<std::uint32_t>(program.tableGathers_.size());
        program.tableGathers_.push_back(std::move(*gather));
        program.steps_.push_back(step);
      } else if (isSpecialFunction(op.kind)) {
        std::vector<PlainEntry> arguments(op.operandCount);
        // operandCount is the number of arguments written in this call. Filling from the end puts
        // the first argument back at position 0.
        for (std::uint64_t i = op.operandCount; i-- > 0;) arguments[i] = popEntry(stack);
        auto function = specialFunctionOf(op.kind);
        if (!function) {
          step.kind = StepKind::specialNotImplemented;
          program.steps_.push_back(step);
        } else {
          std::vector<DataType> types;
          for (const PlainEntry& argument : arguments) types.push_back(argument.view.type);
          step.kernel = findSpecialFunctionKernel(*function, work.type(), types);
          KEELO_CHECK(step.kernel != nullptr, "no special-function kernel for the argument types");
          addKernelStep(step, arguments);
        }
      } else {
        step.kind = StepKind::notImplemented;
        program.steps_.push_back(step);
      }
      stack.push_back(result);
    }

    // For t + 1 the stack grows to two entries, the plus takes both and pushes its work column,
    // and one is left.
    KEELO_CHECK(stack.size() == 1 && !stack.back().rangeMarker, "a column's code leaves one value");
    program.target_ = &target;
    // This is the last operator's work column or, for code that is one lone literal, the literal
    // itself. Its type may differ from the target's, so store_ is chosen for the pair, while
    // copyRow_ has the target's type on both sides.
    program.value_ = stack.back().column;
    program.store_ = storeFor(target.type(), program.value_->type());
    program.copyRow_ = storeFor(target.type(), target.type());
    return program;
  });
}

}  // namespace keelo
