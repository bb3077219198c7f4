/*
 * Sets up a project with fixed hypertables and one table definition, turns column expressions
 * written as text into tokens, and runs the parser or the table compiler on them. Columns are
 * declared first; the first parse or compile joins their texts, tokenizes them and registers the
 * compiled table, and later runs reuse the result. The standard error of a run replaces `errors`,
 * and a column's postfix code can be printed as one line for comparison.
 */
#include "expr_test_support.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "columns/hypertable.hpp"
#include "expr/compile.hpp"
#include "expr/parser.hpp"
#include "expr/rpn.hpp"
#include "lang/lexer.hpp"
#include "platform/panic.hpp"

namespace keelo::test {

namespace {

// Plain console lines whatever the terminal.
const bool kNoColour = (::setenv("NO_COLOR", "1", 1), true);
const std::vector<std::string> kArgs = {"keelo", "run"};

struct ColumnSpec {
  std::string_view name;
  DataType type;
};

// Without a shape the table is registered but not reshaped, which is how `later` stands for a
// table not run yet. A shape of {0} is different: a shaped table with no rows.
void addHypertable(Project& project, std::string name, HypertableKind kind, std::vector<ColumnSpec> columns,
                   std::optional<std::vector<std::uint64_t>> shape) {
  Hypertable table = Hypertable::init(kind);
  for (const ColumnSpec& column : columns)
    KEELO_CHECK(table.addColumn(column.name, column.type).has_value(), "test");
  if (shape) KEELO_CHECK(table.reshape(*shape).has_value(), "test");
  project.hypertables.put(name, std::move(table));
}

}  // namespace

ExprModel::ExprModel(std::vector<std::uint64_t> shape) : shape_(std::move(shape)) {
  (void)kNoColour;
  RunOptions options;
  // This path turns up in the end-of-file diagnostic that the parser tests compare word for word.
  options.modulePath = "model.morl";
  auto made = Project::init(CommandContext{kArgs}, std::move(options));
  KEELO_CHECK(made.has_value(), "test project");
  project.emplace(std::move(*made));
  addHypertable(*project, "inp", HypertableKind::input,
                {{"x", DataType::f64},
                 {"n", DataType::i64},
                 {"s", DataType::string},
                 {"flag", DataType::boolean},
                 {"d", DataType::date},
                 {"u", DataType::usize}},
                std::vector<std::uint64_t>{12});
  addHypertable(*project, "small", HypertableKind::input, {{"x", DataType::f64}, {"s", DataType::string}},
                std::vector<std::uint64_t>{10});
  addHypertable(*project, "one", HypertableKind::input, {{"x", DataType::f64}, {"d", DataType::date}},
                std::vector<std::uint64_t>{1});
  // An input file with a header and no rows.
  addHypertable(*project, "none", HypertableKind::input, {{"x", DataType::f64}, {"s", DataType::string}},
                std::vector<std::uint64_t>{0});
  // The dot is part of the table's name, so `carvm.time.x` is column x of this table. Reading both
  // axes whole gives 4 * 3 = 12 values.
  addHypertable(*project, "carvm.time", HypertableKind::vtable,
                {{"policy_month", DataType::i64}, {"x", DataType::f64}}, std::vector<std::uint64_t>{4, 3});
  addHypertable(*project, "p.v", HypertableKind::vtable, {{"x", DataType::i64}},
                std::vector<std::uint64_t>{5, 3});
  addHypertable(*project, "later", HypertableKind::table, {{"c", DataType::f64}}, std::nullopt);
  definition = &project->tables.put("tbl", TableDefinition{});
}

ExprModel& ExprModel::column(std::string name, DataType type, std::string expression) {
  KEELO_CHECK(definition->addColumn(name, type, std::nullopt, 0).has_value(), "test");
  // Moved from only after addColumn has read the name. The text stays untokenized for now, so an
  // expression can refer to columns declared after it.
  expressions_.emplace_back(std::move(name), std::move(expression));
  return *this;
}

void ExprModel::tokenizeColumns() {
  // text_ doubles as the done flag: a second parse or compile stops here and keeps the tokens and
  // tbl. Declare all columns before the first run, as a later one gets no token index.
  if (text_) return;
  // One text holding every expression, each column pointing at its first
  // token.
  text_ = std::make_unique<std::string>();
  std::vector<std::size_t> starts;
  for (const auto& [name, expression] : expressions_) {
    // The probe `0` is the last token, so its index is where the next expression will start: after
    // `0;` there are three tokens and the start is 2. Only the count is used, since the formatted
    // text is a temporary.
    auto before = tokenize(fmt::format("{} 0", *text_));  // the tokens so far plus one
    KEELO_CHECK(before.has_value(), "test text");
    starts.push_back(before->size() - 1);
    // The line break keeps expressions on lines of their own; the first declared column starts at
    // 1:1.
    text_->append(expression).append("\n");
  }
  auto tokens = tokenize(*text_);
  KEELO_CHECK(tokens.has_value(), "test text");
  tokens_ = std::move(*tokens);
  for (std::size_t i = 0; i < expressions_.size(); ++i) {
    definition->columns.find(expressions_[i].first)->exprTokenIndex = starts[i];
  }
  // The table itself, shaped, under its own name.
  std::vector<ColumnSpec> columns;
  for (const auto& [name, column] : definition->columns) columns.push_back({name, column.type});
  addHypertable(*project, "tbl", HypertableKind::table, columns, shape_);
}

Result<void> ExprModel::compile() {
  // Has to come first: it fills tokens_ and registers the tbl that is dereferenced below.
  tokenizeColumns();
  Result<void> outcome;
  errors = captureErrors(
      [&] { outcome = compileTable(*project, *definition, *project->hypertables.find("tbl"), tokens_); });
  return outcome;
}

Result<void> ExprModel::parse(std::string_view name) {
  tokenizeColumns();
  Result<void> outcome;
  errors = captureErrors([&] {
    // The last argument is how many tables enclose this one: {10, 3, 2, 2} gives 3 and the default
    // {10} gives 0, so the shape must not be empty.
    outcome = parseColumnExpression(*project, *definition, columnNamed(name), tokens_, shape_.size() - 1);
  });
  return outcome;
}

TableColumn& ExprModel::columnNamed(std::string_view name) {
  TableColumn* column = definition->columns.find(name);
  KEELO_CHECK(column != nullptr, "test column");
  return *column;
}

std::string ExprModel::code(std::string_view name) { return renderCode(columnNamed(name).code); }

std::string ExprModel::specs() const {
  std::string text;
  for (const WorkColumnSpec& spec : definition->workColumnSpecs) {
    if (!text.empty()) text += ' ';
    text += fmt::format("{}/{}", dataTypeName(spec.type), spec.length);
  }
  return text;
}

namespace {

// Scalars are read from their first cell, so they must hold one; an i32 may be empty, which marks
// the open bound of a range. String cells are joined with dots, so `inp` and `x` print as inp.x.
std::string renderValue(const Column& value) {
  switch (value.type()) {
    case DataType::i64: return fmt::format("{}", value.as<std::int64_t>()[0]);
    case DataType::f64: return fmt::format("{}f", value.as<double>()[0]);
    case DataType::boolean: return value.as<bool>()[0] ? "true" : "false";
    case DataType::i32:
      return value.elementCount() == 0 ? "_" : fmt::format("{}i32", value.as<std::int32_t>()[0]);
    case DataType::string: {
      const auto& cells = value.as<StringCell>();
      std::string text;
      for (std::uint64_t i = 0; i < cells.elementCount(); ++i) {
        if (i > 0) text += '.';
        text += cells[i].text();
      }
      return text;
    }
    default: return fmt::format("<{}>", dataTypeName(value.type()));
  }
}

// Gives the name a call has in source text, or the tag name if no table entry has this kind.
std::string_view callName(NodeKind kind) {
  for (const SpecialFunctionEntry& entry : specialFunctions()) {
    if (entry.record.kind == kind) return entry.name;
  }
  return nodeKindTagName(kind);
}

}  // namespace

std::string renderCode(const std::vector<RpnItem>& code) {
  std::string text;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (!text.empty()) text += ' ';
    const RpnItem& item = code[i];
    if (item.isValue()) {
      // An id list or a self reference's name stands just before its reference.
      const bool names =
          item.value().type() == DataType::string && i + 1 < code.size() && code[i + 1].isOperator() &&
          (code[i + 1].op().kind == NodeKind::HypertableRef || code[i + 1].op().kind == NodeKind::SelfRef);
      if (names) {
        text += fmt::format("{{{}}}", renderValue(item.value()));
      } else if (item.value().type() == DataType::string) {
        text += fmt::format("'{}'", renderValue(item.value()));
      } else {
        text += renderValue(item.value());
      }
      continue;
    }
    const Operator& op = item.op();
    if (op.kind == NodeKind::Tn) {
      text += fmt::format("Tn{}", op.slot);
    } else if (isSpecialFunction(op.kind)) {
      text += fmt::format("{}/{}", callName(op.kind), op.operandCount);
    } else if (op.kind == NodeKind::HypertableRef) {
      // The operand count includes the name list: `carvm.time.x[t, :]` has two indices plus the
      // names and a length of 3, hence Ref/3x3.
      text += fmt::format("Ref/{}x{}", op.operandCount, op.resultLength);
    } else {
      text += nodeKindTagName(op.kind);
    }
  }
  return text;
}

}  // namespace keelo::test
