#include "eval/column_program.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "columns/hypertable.hpp"
#include "columns/store.hpp"
#include "eval/arithmetic.hpp"
#include "eval/binding_support.hpp"
#include "eval/eval_messages.hpp"
#include "functions/special_functions.hpp"
#include "platform/panic.hpp"
#include "project/definitions.hpp"
#include "project/project.hpp"

namespace keelo {
namespace {

// Results kept from the first step take storage of their own for the whole
// table run; beyond this many elements they are computed at every step.
constexpr std::uint64_t kKeptElementLimit = std::uint64_t{1} << 22;

// A value on the binding stack: a descriptor of the column that will hold
// it at every step, or the marker a full range leaves below its bounds.
struct Entry {
  bool rangeMarker = false;
  bool step = false;  // the index t itself
  ValueView view;
  const Column* column = nullptr;
  bool invariant = false;         // the same value at every step of the run
  std::int64_t rangeGather = -1;  // the step of a table read over full ranges only
  // A range that is the same under every parent combination (full ranges
  // and one-value indexes, or a comparison of such values): the step that
  // makes it, which can make one group of shareLength elements instead.
  std::int64_t shareableStep = -1;
  std::uint64_t shareLength = 0;
};

class Binder {
 public:
  Binder(Project& project, TableDefinition& definition, Hypertable& hypertable, std::size_t columnIndex,
         SelfRows& selfRows)
      : project_(project),
        definition_(definition),
        hypertable_(hypertable),
        columnIndex_(columnIndex),
        selfRows_(selfRows) {}

  Result<void> bindItem(const RpnItem& item, std::vector<ColumnProgram::Step>& steps, std::vector<ValueView>& args,
                        std::vector<SelfGather>& selfGathers, std::vector<TableGather>& tableGathers) {
    if (item.isValue()) {
      stack_.push_back(Entry{false, false, viewOf(item.value()), &item.value(), true});
      return {};
    }
    const Operator& op = item.op();
    if (op.kind == NodeKind::Range) {
      stack_.push_back(Entry{true, false, {}, nullptr, true});
      return {};
    }
    KEELO_CHECK(op.slot < definition_.workColumns.size(), "operator slot names no work column");
    Column& work = definition_.workColumns[op.slot];
    ColumnProgram::Step step;
    step.node = op.kind;
    step.result = resultViewOf(work);

    if (op.kind == NodeKind::T || (op.kind == NodeKind::Tn && op.slot == 0)) {
      // t0 is t. Every element of work column 0 holds t: one element says
      // the same.
      ValueView view = viewOf(work);
      view.count = std::min<std::uint64_t>(view.count, 1);
      view.rows = view.count;
      stack_.push_back(Entry{false, true, view, &work, false});
      return {};
    }
    if (op.kind == NodeKind::Tn) {
      stack_.push_back(Entry{false, false, viewOf(work), &work, true});
      return {};
    }
    Entry pushed{false, false, viewOf(work), &work, false};
    if (auto arithmetic = arithmeticOpOf(op.kind)) {
      Entry right = pop();
      Entry left = pop();
      step.kernel = findArithmeticKernel(*arithmetic, work.type(), left.view.type, right.view.type);
      KEELO_CHECK(step.kernel != nullptr, "no arithmetic kernel for the operand types");
      if (auto placed = placeKernelResult(step, {left, right}, work, pushed); !placed) return placed;
      pushKernelStep(step, {left.view, right.view}, steps, args);
    } else if (auto comparison = comparisonOpOf(op.kind)) {
      Entry right = pop();
      Entry left = pop();
      if (auto shared = share(left, steps, tableGathers); !shared) return shared;
      if (auto shared = share(right, steps, tableGathers); !shared) return shared;
      step.kernel = findComparisonKernel(*comparison, left.view.type, right.view.type);
      KEELO_CHECK(step.kernel != nullptr, "no comparison kernel for the operand types");
      if (auto placed = placeKernelResult(step, {left, right}, work, pushed); !placed) return placed;
      const std::uint64_t length = step.result.rows;
      auto sharedOrSingle = [&](const Entry& operand) {
        return operand.view.count == 1 || (operand.view.count == length && operand.view.rows == length);
      };
      if (length > 1 && sharedOrSingle(left) && sharedOrSingle(right) && !step.firstStepOnly) {
        pushed.shareableStep = static_cast<std::int64_t>(steps.size());
        pushed.shareLength = length;
      }
      pushKernelStep(step, {left.view, right.view}, steps, args);
    } else if (op.kind == NodeKind::UnaryMinus) {
      Entry operand = pop();
      step.kernel = findNegateKernel(work.type(), operand.view.type);
      KEELO_CHECK(step.kernel != nullptr, "no negation kernel for the operand type");
      if (auto placed = placeKernelResult(step, {operand}, work, pushed); !placed) return placed;
      pushKernelStep(step, {operand.view}, steps, args);
    } else if (op.kind == NodeKind::SelfRef) {
      Entry name = pop();
      Entry index = pop();
      if (index.rangeMarker) {
        pop();
        pop();
        step.kind = ColumnProgram::StepKind::selfRangeNotImplemented;
        steps.push_back(step);
      } else {
        std::string_view referenced = selfReferenceName(name.column);
        Column* source = hypertable_.findColumn(referenced);
        KEELO_CHECK(source != nullptr && !source->isUnsized(), "self reference to a column without storage");
        auto position = definition_.columns.position(referenced);
        KEELO_CHECK(position.has_value() && *position < selfRows_.current.size(), "self reference to no column");
        selfRows_.used[*position] = 1;
        if (index.step && *position < columnIndex_) {
          // Row t of a column computed earlier in this step.
          Column& row = selfRows_.current[*position];
          stack_.push_back(Entry{false, false, viewOf(row), &row, false});
          return {};
        }
        if (index.step) {
          // Row t of this column or a later one: not computed yet, zero.
          auto zero = Column::create(work.type(), {1});
          if (!zero) return fail(zero.error());
          kept_.push_back(std::make_unique<Column>(std::move(*zero)));
          stack_.push_back(Entry{false, false, viewOf(*kept_.back()), kept_.back().get(), false});
          return {};
        }
        step.kind = ColumnProgram::StepKind::selfGather;
        step.gather = static_cast<std::uint32_t>(selfGathers.size());
        selfGathers.push_back(SelfGather::bind(*source, referenced, index.view, step.result,
                                               &selfRows_.previous[*position]));
        steps.push_back(step);
      }
    } else if (op.kind == NodeKind::HypertableRef) {
      if (auto bound = bindTableReference(step, work, pushed, tableGathers); !bound) return bound;
      if (pushed.rangeGather >= 0) pushed.rangeGather = static_cast<std::int64_t>(steps.size());
      if (pushed.shareableStep >= 0) pushed.shareableStep = static_cast<std::int64_t>(steps.size());
      steps.push_back(step);
    } else if (isSpecialFunction(op.kind)) {
      std::vector<Entry> popped(op.operandCount);
      for (std::uint64_t i = op.operandCount; i-- > 0;) popped[i] = pop();
      auto function = specialFunctionOf(op.kind);
      if (!function) {
        step.kind = ColumnProgram::StepKind::specialNotImplemented;
        steps.push_back(step);
      } else {
        if (acceptsSharedGroups(*function)) {
          for (Entry& entry : popped) {
            if (auto shared = share(entry, steps, tableGathers); !shared) return shared;
          }
        }
        std::vector<DataType> types;
        std::vector<ValueView> views;
        for (const Entry& entry : popped) {
          KEELO_CHECK(!entry.rangeMarker, "a range marker as a special-function argument");
          types.push_back(entry.view.type);
          views.push_back(entry.view);
        }
        step.kernel = findSpecialFunctionKernel(*function, work.type(), types);
        KEELO_CHECK(step.kernel != nullptr, "no special-function kernel for the argument types");
        if (*function == SpecialFunction::rows && popped[0].rangeGather >= 0) {
          // Only the shape is read: the cells of the range need not be copied.
          steps[static_cast<std::size_t>(popped[0].rangeGather)].kind = ColumnProgram::StepKind::skipped;
        }
        if (auto placed = placeKernelResult(step, popped, work, pushed); !placed) return placed;
        pushKernelStep(step, views, steps, args);
      }
    } else {
      step.kind = ColumnProgram::StepKind::notImplemented;
      steps.push_back(step);
    }
    stack_.push_back(pushed);
    return {};
  }

  std::vector<std::unique_ptr<Column>>& keptResults() { return kept_; }

  Entry finalValue() {
    KEELO_CHECK(stack_.size() == 1 && !stack_.back().rangeMarker, "a column's code leaves one value");
    return pop();
  }

 private:
  Entry pop() {
    KEELO_CHECK(!stack_.empty(), "an operator found too few operands");
    Entry entry = stack_.back();
    stack_.pop_back();
    return entry;
  }

  static void pushKernelStep(ColumnProgram::Step step, std::initializer_list<ValueView> views,
                             std::vector<ColumnProgram::Step>& steps, std::vector<ValueView>& args) {
    pushKernelStep(step, std::vector<ValueView>(views), steps, args);
  }
  static void pushKernelStep(ColumnProgram::Step step, const std::vector<ValueView>& views,
                             std::vector<ColumnProgram::Step>& steps, std::vector<ValueView>& args) {
    step.kind = ColumnProgram::StepKind::kernel;
    step.firstArg = static_cast<std::uint32_t>(args.size());
    step.argCount = static_cast<std::uint32_t>(views.size());
    args.insert(args.end(), views.begin(), views.end());
    steps.push_back(step);
  }

  // Storage of the program's own for a result that every step would
  // compute alike; the work column stays free for other values.
  static bool acceptsSharedGroups(SpecialFunction function) {
    switch (function) {
      case SpecialFunction::sum:
      case SpecialFunction::minRange:
      case SpecialFunction::maxRange:
      case SpecialFunction::lookup:
      case SpecialFunction::sumifs:
      case SpecialFunction::rows:
        return true;
      default:
        return false;
    }
  }

  // Makes a shareable range one group for every parent combination, in
  // storage of its own (so that no result computed in place overwrites it);
  // kept from the first step when it never changes. Its consumer (a
  // comparison or a group function) reads one group for every combination.
  Result<void> share(Entry& entry, std::vector<ColumnProgram::Step>& steps, std::vector<TableGather>& tableGathers) {
    if (entry.shareableStep < 0) return {};
    ColumnProgram::Step& step = steps[static_cast<std::size_t>(entry.shareableStep)];
    const std::uint64_t length = entry.shareLength;
    auto storage = Column::create(step.result.type, {length});
    if (!storage) return fail(storage.error());
    kept_.push_back(std::make_unique<Column>(std::move(*storage)));
    Column& shared = *kept_.back();
    step.result = resultViewOf(shared);
    step.firstStepOnly = entry.invariant;
    if (step.kind == ColumnProgram::StepKind::tableGather) {
      const GatherRecord& record = gatherRecords_[step.gather];
      auto gather = TableGather::bind(*record.source, record.axes, record.path, record.column, step.result);
      if (!gather) return fail(gather.error());
      tableGathers[step.gather] = std::move(*gather);
    }
    entry.view = viewOf(shared);
    entry.column = &shared;
    entry.shareableStep = -1;
    return {};
  }

  // A one-element result gets one too, so that it never shares storage
  // with a result of more elements computed in place over it.
  Result<void> keepResult(ColumnProgram::Step& step, Column& work, bool single, bool firstStepOnly,
                          Entry& pushed) {
    std::vector<std::uint64_t> shape(work.shape().begin(), work.shape().end());
    if (single) shape.assign(1, 1);
    auto kept = Column::create(work.type(), shape);
    if (!kept) return fail(kept.error());
    kept_.push_back(std::make_unique<Column>(std::move(*kept)));
    Column& storage = *kept_.back();
    step.result = resultViewOf(storage);
    step.firstStepOnly = firstStepOnly;
    pushed.column = &storage;
    pushed.view = viewOf(storage);
    return {};
  }

  // One element when every operand is one element; kept when every operand
  // is the same at every step and the result has one row per combination.
  Result<void> placeKernelResult(ColumnProgram::Step& step, std::initializer_list<Entry> operands, Column& work,
                                 Entry& pushed) {
    return placeKernelResult(step, std::vector<Entry>(operands), work, pushed);
  }
  Result<void> placeKernelResult(ColumnProgram::Step& step, const std::vector<Entry>& operands, Column& work,
                                 Entry& pushed) {
    bool single = true;
    bool invariant = true;
    for (const Entry& operand : operands) {
      single = single && operand.view.count == 1 && operand.view.rows == 1;
      invariant = invariant && operand.invariant;
    }
    pushed.invariant = invariant;
    if (step.result.count > 0 && (single || (invariant && step.result.count <= kKeptElementLimit))) {
      return keepResult(step, work, single, invariant, pushed);
    }
    return {};
  }

  Result<void> bindTableReference(ColumnProgram::Step& step, Column& work, Entry& pushed,
                                  std::vector<TableGather>& tableGathers) {
    const ReferencedColumn referenced = resolveTableReference(project_, pop().column);
    const Column* source = referenced.column;
    const std::size_t axisCount = source->shape().size();
    std::vector<GatherAxis> axes(axisCount);
    bool allRanges = true;
    bool singleIndexes = true;
    bool invariant = referenced.hypertable != &hypertable_;  // no other hypertable changes during this run
    for (std::size_t i = axisCount; i-- > 0;) {
      Entry index = pop();
      if (index.rangeMarker) {
        Entry high = pop();
        Entry low = pop();
        KEELO_CHECK(high.view.count == 0 && low.view.count == 0, "a range with a bound reached a table reference");
        axes[i].range = true;
      } else {
        axes[i].index = index.view;
        axes[i].invariant = index.invariant;
        allRanges = false;
        singleIndexes = singleIndexes && index.view.count == 1;
        invariant = invariant && index.invariant;
      }
    }
    pushed.invariant = invariant;
    // One element serves every parent combination when every index is one
    // value and no axis is a range: each names the same cell.
    const bool single = singleIndexes && !allRanges && step.result.rows == 1;
    if (step.result.count > 0 && (single || (invariant && step.result.count <= kKeptElementLimit &&
                                             (step.result.rows == 1 || !singleIndexes)))) {
      if (auto kept = keepResult(step, work, single, invariant, pushed); !kept) return kept;
    }
    if (allRanges) pushed.rangeGather = 0;  // set to the step's index by the caller
    if (singleIndexes && step.result.rows > 1 && !step.firstStepOnly) {
      pushed.shareableStep = 0;  // set to the step's index by the caller
      pushed.shareLength = step.result.rows;
    }
    gatherRecords_.push_back(GatherRecord{source, axes, referenced.path, referenced.columnName});
    auto gather = TableGather::bind(*source, std::move(axes), referenced.path, referenced.columnName, step.result);
    if (!gather) return fail(gather.error());
    step.kind = ColumnProgram::StepKind::tableGather;
    step.gather = static_cast<std::uint32_t>(tableGathers.size());
    tableGathers.push_back(std::move(*gather));
    return {};
  }

  Project& project_;
  TableDefinition& definition_;
  Hypertable& hypertable_;
  std::size_t columnIndex_;
  SelfRows& selfRows_;
  std::vector<Entry> stack_;
  std::vector<std::unique_ptr<Column>> kept_;
  struct GatherRecord {
    const Column* source;
    std::vector<GatherAxis> axes;
    std::string_view path;
    std::string_view column;
  };
  std::vector<GatherRecord> gatherRecords_;  // by gather index, to bind a shared group again
};

}  // namespace

Result<ColumnProgram> ColumnProgram::bind(Project& project, TableDefinition& definition, Hypertable& hypertable,
                                          const TableColumn& column, std::size_t columnIndex, Column& target,
                                          SelfRows& selfRows) noexcept {
  return guardAllocation([&]() -> Result<ColumnProgram> {
    ColumnProgram program;
    Binder binder(project, definition, hypertable, columnIndex, selfRows);
    for (const RpnItem& item : column.code) {
      if (auto bound = binder.bindItem(item, program.steps_, program.args_, program.selfGathers_,
                                       program.tableGathers_);
          !bound) {
        return fail(bound.error());
      }
    }
    Entry value = binder.finalValue();
    program.keptResults_ = std::move(binder.keptResults());
    program.target_ = &target;
    program.value_ = value.column;
    program.store_ = storeFor(target.type(), value.column->type());
    program.copyRow_ = storeFor(target.type(), target.type());
    return program;
  });
}

Result<void> ColumnProgram::runStep(const EvalCursor& cursor, Column* row) const noexcept {
  const bool firstStep = cursor.step == 0;
  for (const Step& step : steps_) {
    if (step.firstStepOnly && !firstStep) continue;
    switch (step.kind) {
      case StepKind::kernel: {
        const KernelFault fault =
            step.kernel(std::span<const ValueView>(args_.data() + step.firstArg, step.argCount), step.result);
        if (fault != KernelFault::none) [[unlikely]] {
          return fail(logKernelFault(fault, step.node, cursor));
        }
        break;
      }
      case StepKind::selfGather:
        if (auto read = selfGathers_[step.gather].run(cursor); !read) return read;
        break;
      case StepKind::tableGather:
        if (auto read = tableGathers_[step.gather].run(cursor); !read) return read;
        break;
      case StepKind::notImplemented:
        return fail(logOperationNotImplemented(step.node));
      case StepKind::selfRangeNotImplemented:
        return fail(logSelfrefRangeNotImplemented());
      case StepKind::specialNotImplemented:
        return fail(logSpecialFunctionNotImplemented(step.node));
      case StepKind::skipped:
        break;
    }
  }
  if (row != nullptr) {
    if (auto stored = store_(*row, 0, *value_); !stored) [[unlikely]] {
      return fail(logStoreOverflow(target_->type(), *value_, cursor));
    }
    return copyRow_(*target_, cursor.step, *row);
  }
  if (auto stored = store_(*target_, cursor.step, *value_); !stored) [[unlikely]] {
    return fail(logStoreOverflow(target_->type(), *value_, cursor));
  }
  return {};
}

}  // namespace keelo
