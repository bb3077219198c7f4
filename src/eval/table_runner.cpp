#include "eval/table_runner.hpp"

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "columns/hypertable.hpp"
#include "columns/store.hpp"
#include "columns/work_columns.hpp"
#include "eval/column_program.hpp"
#include "eval/eval_messages.hpp"
#include "expr/compile.hpp"
#include "io/hypertable_writer.hpp"
#include "log/logger.hpp"
#include "platform/panic.hpp"
#include "project/definitions.hpp"
#include "project/project.hpp"

namespace keelo {
namespace {

// rootName, then each enclosing reference's name from the outermost in.
std::string hypertablePathOf(std::string_view rootName, std::span<const VtableReference* const> enclosing) {
  std::string path(rootName);
  for (std::size_t i = enclosing.size(); i-- > 0;) {
    path += '.';
    path += enclosing[i]->name;
  }
  return path;
}

// Empties the definition's work columns on every way out of a run.
class WorkColumnsGuard {
 public:
  explicit WorkColumnsGuard(TableDefinition& definition) noexcept : definition_(definition) {}
  WorkColumnsGuard(const WorkColumnsGuard&) = delete;
  WorkColumnsGuard& operator=(const WorkColumnsGuard&) = delete;
  ~WorkColumnsGuard() { definition_.workColumns.clear(); }

 private:
  TableDefinition& definition_;
};

// Element `step` of an array literal into every element of a row.
void fillRowFromLiteral(Column& row, const Column& literal, std::uint64_t step) noexcept {
  row.visit([&](auto& array) {
    using T = typename std::remove_reference_t<decltype(array)>::Element;
    array.fill(literal.as<T>()[step]);
  });
}

// A row of every column: one element per parent combination.
Result<Column> rowColumn(DataType type, std::span<const std::uint64_t> shape) {
  std::vector<std::uint64_t> rowShape(shape.begin(), shape.end());
  rowShape[0] = 1;
  return Column::create(type, rowShape);
}

// The steps of one run: every column for t = 0 .. rows - 1.
Result<void> runSteps(Project& project, TableDefinition& definition, Hypertable& hypertable,
                      std::string_view path, std::uint64_t rows, std::span<const std::uint64_t> shape) {
  struct BoundColumn {
    std::string_view name;
    const TableColumn* column = nullptr;
    Column* target = nullptr;
    ColumnProgram program;
  };
  SelfRows selfRows;
  for (auto& [name, column] : definition.columns) {
    auto current = rowColumn(column.type, shape);
    if (!current) return fail(current.error());
    auto previous = rowColumn(column.type, shape);
    if (!previous) return fail(previous.error());
    selfRows.current.push_back(std::move(*current));
    selfRows.previous.push_back(std::move(*previous));
  }
  selfRows.used.assign(definition.columns.size(), 0);

  std::vector<BoundColumn> columns;
  columns.reserve(definition.columns.size());
  for (auto& [name, column] : definition.columns) {
    Column* target = hypertable.findColumn(name);
    KEELO_CHECK(target != nullptr && target->type() == column.type, "table column without its hypertable column");
    BoundColumn bound{name, &column, target, {}};
    if (!column.literal) {
      auto program = project.binding == Binding::plain
                         ? ColumnProgram::bindPlain(project, definition, hypertable, column, *target)
                         : ColumnProgram::bind(project, definition, hypertable, column, columns.size(), *target,
                                               selfRows);
      if (!program) return fail(program.error());
      bound.program = std::move(*program);
    }
    columns.push_back(std::move(bound));
  }
  // The rows that self references read; the others are stored directly.
  std::vector<Column*> rowOf(columns.size(), nullptr);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (selfRows.used[c]) rowOf[c] = &selfRows.current[c];
  }

  Column& stepColumn = definition.workColumns[0];
  auto& stepArray = stepColumn.array<DataType::usize>();
  EvalCursor cursor;
  cursor.tablePath = path;
  for (std::uint64_t t = 0; t < rows; ++t) {
    stepArray.fill(t);
    cursor.step = t;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (rowOf[c] == nullptr) continue;
      selfRows.previous[c].visit([&](auto& previous) {
        using T = typename std::remove_reference_t<decltype(previous)>::Element;
        const auto& current = selfRows.current[c].as<T>();
        std::copy(current.data(), current.data() + current.elementCount(), previous.data());
      });
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const BoundColumn& bound = columns[c];
      cursor.columnName = bound.name;
      if (bound.column->literal) {
        storeLiteralAtStep(*bound.target, t, *bound.column->literal);
        if (rowOf[c] != nullptr) fillRowFromLiteral(*rowOf[c], *bound.column->literal, t);
      } else if (auto computed = bound.program.runStep(cursor, rowOf[c]); !computed) {
        return computed;
      }
    }
  }
  return {};
}

// The hypertable a block runs into holds, as the block was registered, one
// usize index column per axis and the block's columns with their types: the
// parser refuses a column named like an index column and a second hypertable
// of one name, which alone could break this.
void checkHypertableColumns(const TableDefinition& definition, const Hypertable& hypertable,
                            std::size_t axes) {
  for (std::size_t axis = 0; axis < axes; ++axis) {
    const Column* index = hypertable.findColumn(indexColumnName(axis));
    KEELO_CHECK(index != nullptr && index->type() == DataType::usize, "a hypertable lacks its index column");
  }
  for (const auto& [name, column] : definition.columns) {
    const Column* target = hypertable.findColumn(name);
    KEELO_CHECK(target != nullptr && target->type() == column.type,
                "a hypertable does not hold a column of the block run into it");
  }
}

}  // namespace

Result<void> runTableBlock(Project& project, std::string_view rootName, TableDefinition& definition,
                           std::span<const VtableReference* const> enclosing, std::span<const Token> tokens) {
  return guardAllocation([&]() -> Result<void> {
    // Row count: a name takes that hypertable's row count, for good.
    if (definition.nrows.kind() == NrowsKind::name) {
      const Hypertable* counted = project.hypertables.find(definition.nrows.name());
      KEELO_CHECK(counted != nullptr, "nrows names no hypertable");
      definition.nrows = NrowsSpec::ofCount(counted->rowCount());
    }
    const std::uint64_t rows = definition.nrows.count();

    const std::string path = hypertablePathOf(rootName, enclosing);
    auto position = project.hypertables.position(path);
    KEELO_CHECK(position.has_value(), "table run without its hypertable");
    const std::string_view pathKey = project.hypertables.at(*position).first;
    Hypertable& hypertable = project.hypertables.at(*position).second;

    // Shape: own rows, then the enclosing levels' rows from the innermost out.
    std::vector<std::uint64_t> shape{rows};
    if (!enclosing.empty()) {
      const std::string parentPath = hypertablePathOf(rootName, enclosing.subspan(1));
      const Hypertable* parent = project.hypertables.find(parentPath);
      KEELO_CHECK(parent != nullptr && parent->shape().has_value(), "vtable run before its parent is shaped");
      shape.insert(shape.end(), parent->shape()->begin(), parent->shape()->end());
    }
    if (auto reshaped = hypertable.reshape(shape); !reshaped) {
      return fail(logTableSizeRefused(reshaped.error(), pathKey, shape));
    }
    checkHypertableColumns(definition, hypertable, shape.size());

    // Vtables first, depth first in reference order.
    std::vector<const VtableReference*> childEnclosing;
    childEnclosing.reserve(enclosing.size() + 1);
    for (const VtableReference& reference : definition.vtableReferences) {
      TableDefinition* child = project.tables.find(reference.source);
      KEELO_CHECK(child != nullptr, "vtable reference to a missing block");
      childEnclosing.assign(1, &reference);
      childEnclosing.insert(childEnclosing.end(), enclosing.begin(), enclosing.end());
      if (auto ran = runTableBlock(project, rootName, *child, childEnclosing, tokens); !ran) return ran;
    }

    if (!definition.compiled) {
      if (auto compiled = compileTable(project, definition, hypertable, tokens); !compiled) return compiled;
    }

    // A vtable is compiled where it first runs; run again under fewer
    // tables, its t1, t2 ... may name a level that is not there.
    if (definition.maxIndexLevel > enclosing.size()) {
      logError(
          "Index t{} at line {}:{} reads the rows of enclosing table {}, but table '{}' is nested in {} "
          "tables.",
          definition.maxIndexLevel, definition.maxIndexLevelAt.line, definition.maxIndexLevelAt.column,
          definition.maxIndexLevel, pathKey, enclosing.size());
      return fail(Error::TableIndexLevelTooHigh);
    }
    if (auto filled = hypertable.fillIndexColumns(); !filled) return filled;
    WorkColumnsGuard releaseWorkColumns(definition);
    std::vector<std::uint64_t> workShape = shape;
    auto work = allocateWorkColumns(definition.workColumnSpecs, workShape, definition.maxIndexLevel);
    if (!work) return fail(logTableSizeRefused(work.error(), pathKey, shape));
    definition.workColumns = std::move(*work);

    if (auto stepped = runSteps(project, definition, hypertable, pathKey, rows, shape); !stepped) return stepped;
    return writeHypertable(project, pathKey, hypertable);
  });
}

}  // namespace keelo
