// What the block parsers register in the run context. Their diagnostics are
// checked through the binary (diagnostics_test.cpp).

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "columns/hypertable.hpp"
#include "lang_test_support.hpp"
#include "support/run_keelo.hpp"

namespace keelo {
namespace {

using test::parseModule;

// "name:.type" for each column of a hypertable, in order.
std::vector<std::string> columnsOf(const Hypertable& hypertable) {
  std::vector<std::string> out;
  // The type's own formatting supplies the dot, so the format string adds just the colon: Plancode
  // with type .string becomes "Plancode:.string".
  for (const auto& [name, column] : hypertable.columns())
    out.push_back(fmt::format("{}:{}", name, column.type()));
  return out;
}

// Works for whatever container iterates as key and value pairs, so inputs, table columns and
// hypertables share it. Keys come out in iteration order and callers compare them with an ordered
// vector, so a map that sorted its keys would fail them: "carvm.time" has to come before
// "carvm.paths".
std::vector<std::string> keysOf(const auto& map) {
  std::vector<std::string> out;
  for (const auto& entry : map) out.push_back(entry.first);
  return out;
}

// Gives each declaration as "kind name", in the order the project holds them, which lets a test
// check both the order and that vtables leave no entry.
std::vector<std::string> declarationsOf(const Project& project) {
  std::vector<std::string> out;
  for (const Declaration& declaration : project.declarations) {
    // The last branch takes every kind that is neither input nor table, so a new enumerator would
    // print as "python" until it gets a branch of its own.
    const char* kind = declaration.kind == DeclarationKind::input   ? "input"
                       : declaration.kind == DeclarationKind::table ? "table"
                                                                    : "python";
    out.push_back(fmt::format("{} {}", kind, declaration.name));
  }
  return out;
}

// ---------------------------------------------------------------- inputs

TEST(InputBlock, RegistersDefinitionHypertableAndDeclaration) {
  // The columns cover the three ways to write a name (bare, name literal, string) and a type with
  // an informat, without one, and no type at all.
  auto m = parseModule(
      "input extract {\n"
      "  type: 'csv';\n"
      "  columns: {\n"
      "    Plancode <string>;\n"
      "    'Iss Age'n <int>;\n"
      "    \"Iss Date\" <date>;\n"
      "    paid <date '%d/%m/%Y'>;\n"
      "    odd <int 'x'>;\n"
      "    blank <date ''>;\n"
      "    plain;\n"
      "  }\n"
      "}\n");
  ASSERT_TRUE(m->outcome.has_value()) << m->errors;
  // The cursor is an index into the tokens; when it equals their number, the parser has consumed
  // the whole module and not stopped early at a point that happened to look complete.
  EXPECT_EQ(m->cursor, m->tokens.size());
  const Project& project = *m->project;
  const InputDefinition* input = project.inputs.find("extract");
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->type, InputType::csv);
  std::vector<std::string> columns;
  for (const auto& [name, column] : input->columns) {
    // A missing informat prints as (none), which keeps it apart from one that the module gave.
    columns.push_back(fmt::format("{}:{}:{}", name, column.type, column.informat.value_or("(none)")));
  }
  // Three defaults show here: int is stored as .i64, a date without an informat gets %Y-%m-%d, and
  // a column without a type becomes .f32. The informat 'x' on an int column is kept as written, so
  // the parser does not limit informats to dates.
  EXPECT_EQ(columns, (std::vector<std::string>{"Plancode:.string:(none)", "Iss Age:.i64:(none)",
                                               "Iss Date:.date:%Y-%m-%d", "paid:.date:%d/%m/%Y", "odd:.i64:x",
                                               "blank:.date:", "plain:.f32:(none)"}));
  const Hypertable* hypertable = project.hypertables.find("extract");
  ASSERT_NE(hypertable, nullptr);
  EXPECT_EQ(hypertable->kind(), HypertableKind::input);
  // Parsing settles the columns of an input but not its shape, which is still unset at this point.
  EXPECT_FALSE(hypertable->shape().has_value());
  EXPECT_EQ(columnsOf(*hypertable),
            (std::vector<std::string>{"Plancode:.string", "Iss Age:.i64", "Iss Date:.date", "paid:.date",
                                      "odd:.i64", "blank:.date", "plain:.f32"}));
  EXPECT_EQ(declarationsOf(project), std::vector<std::string>{"input extract"});
}

TEST(InputBlock, ClausesRepeatAndAddToOneMap) {
  // Block a repeats its type and omits the semicolon before the closing brace, b splits its
  // columns over two clauses, and c has no clause at all. All three have to parse.
  auto m = parseModule(
      "input a { type: \"csv\"; columns: { x <int>; y <bool>; } type: 'csv' }\n"
      "input b { columns: { x <int>; } columns: { y; z <date>; } }\n"
      "input c { }\n");
  ASSERT_TRUE(m->outcome.has_value()) << m->errors;
  const Project& project = *m->project;
  EXPECT_EQ(columnsOf(*project.hypertables.find("b")),
            (std::vector<std::string>{"x:.i64", "y:.f32", "z:.date"}));
  EXPECT_EQ(project.inputs.find("b")->columns.find("z")->informat, "%Y-%m-%d");
  EXPECT_TRUE(project.inputs.find("c")->columns.empty());
  // An input gets no index column, so without clauses its hypertable is empty; an empty table
  // would still hold t.
  EXPECT_TRUE(project.hypertables.find("c")->columns().empty());
  EXPECT_EQ(declarationsOf(project), (std::vector<std::string>{"input a", "input b", "input c"}));
}

TEST(InputBlock, NameFormsDenoteOneName) {
  // The loop variable is a std::string so that the concatenation below has a string operand; a
  // literal and a plain character pointer cannot be added.
  for (std::string name : {"'Iss Data'", "\"Iss Data\"", "'Iss Data'n", "\"Iss Data\"n"}) {
    // Each spelling gets a module of its own. In a shared module the four inputs would be repeats
    // of one name and be refused.
    auto m = parseModule("input " + name + " { }");
    ASSERT_TRUE(m->outcome.has_value()) << m->errors;
    EXPECT_EQ(keysOf(m->project->inputs), std::vector<std::string>{"Iss Data"}) << name;
  }
}

TEST(InputBlock, InformatOf256BytesFillsTheField) {
  // Parentheses matter: they select the count and character constructor, while braces would ask
  // for a list of characters.
  std::string format(256, 'f');
  auto m = parseModule("input a { columns: { d <date '" + format + "'>; } }");
  ASSERT_TRUE(m->outcome.has_value()) << m->errors;
  const auto& informat = m->project->inputs.find("a")->columns.find("d")->informat;
  ASSERT_TRUE(informat.has_value());
  EXPECT_EQ(*informat, format);
  // The 256 format bytes take indexes 0 to 255, so index 256 is where code reading a C string
  // looks for the terminator.
  EXPECT_EQ(informat->c_str()[256], '\0');
}

// The definition is stored before the body of the block is read, the hypertable and the
// declaration after it has been closed. A module that ends in between therefore leaves the first
// without the other two.
TEST(InputBlock, EndOfModuleInsideLeavesOnlyTheDefinition) {
  auto m = parseModule("input extract {");
  EXPECT_EQ(m->outcome.error(), Error::ModuleEofUnexpected);
  EXPECT_NE(m->project->inputs.find("extract"), nullptr);
  EXPECT_TRUE(m->project->hypertables.empty());
  EXPECT_TRUE(m->project->declarations.empty());
}

// ---------------------------------------------------------------- tables

TEST(TableBlock, EmptyTableGetsTheIndexColumnOnly) {
  auto m = parseModule("table values { }");
  ASSERT_TRUE(m->outcome.has_value()) << m->errors;
  const Project& project = *m->project;
  const TableDefinition* table = project.tables.find("values");
  ASSERT_NE(table, nullptr);
  EXPECT_FALSE(table->isVtable);
  // A table without an nrows clause holds the integer form with count 0, so readers need not
  // handle a missing row count as a separate kind.
  EXPECT_EQ(table->nrows.kind(), NrowsKind::integer);
  EXPECT_EQ(table->nrows.count(), 0u);
  EXPECT_TRUE(table->columns.empty());
  EXPECT_TRUE(table->vtableReferences.empty());
  EXPECT_FALSE(table->columnsTokenIndex.has_value());
  // The index column t exists in the hypertable alone; the definition's own column map, checked
  // above, stays empty.
  EXPECT_EQ(columnsOf(*project.hypertables.find("values")), std::vector<std::string>{"t:.usize"});
  EXPECT_EQ(project.hypertables.find("values")->kind(), HypertableKind::table);
  EXPECT_EQ(declarationsOf(project), std::vector<std::string>{"table values"});
}

TEST(TableBlock, ColumnsKeepTypesInformatsAndExpressionPositions) {
  // The expressions are chosen for where they start: a literal, a name, a parenthesis that
  // continues on the next line, a call, a string containing a semicolon, and nothing at all.
  auto m = parseModule(
      "table proj {\n"
      "  columns: {\n"
      "    weight: 0.5;\n"
      "    policy_year <int>: t + 1;\n"
      "    rate <float>: (1 +\n"
      "       2);\n"
      "    val_date <date>: $date(2024, 9, 30);\n"
      "    paid <date \"%d/%m/%Y\">: 0;\n"
      "    empty <date ''>: 0;\n"
      "    'Iss Age'n <i32>: ;\n"
      "    \"text\" <string>: 'a;b';\n"
      "  }\n"
      "}\n");
  ASSERT_TRUE(m->outcome.has_value()) << m->errors;
  const TableDefinition& table = *m->project->tables.find("proj");
  std::vector<std::string> columns;
  for (const auto& [name, column] : table.columns) {
    // Printing the token at exprTokenIndex shows where the expression starts. For 'Iss Age', whose
    // expression is left out, that is the semicolon itself, so code that evaluates from this index
    // must be ready to meet the terminator first.
    columns.push_back(fmt::format("{}:{}:{}:{}", name, column.type, column.informat.value_or("(none)"),
                                  m->tokens.at(column.exprTokenIndex).text));
    // Even a plain constant such as 0.5 is left as a token position; the parser does not fill in
    // literal.
    EXPECT_FALSE(column.literal.has_value());
  }
  // Unlike an input's date column, a table's val_date gets no default informat. Also, float
  // written out is .f64, while weight, with no type, is .f32.
  EXPECT_EQ(columns, (std::vector<std::string>{"weight:.f32:(none):0.5", "policy_year:.i64:(none):t",
                                               "rate:.f64:(none):(", "val_date:.date:(none):$",
                                               "paid:.date:%d/%m/%Y:0", "empty:.date::0",
                                               "Iss Age:.i32:(none):;", "text:.string:(none):'a;b'"}));
  ASSERT_TRUE(table.columnsTokenIndex.has_value());
  // The index points at the first token inside the braces of the clause, here the name of the
  // first column.
  EXPECT_EQ(m->tokens.at(*table.columnsTokenIndex).text, "weight");
  EXPECT_EQ(
      columnsOf(*m->project->hypertables.find("proj")),
      (std::vector<std::string>{"t:.usize", "weight:.f32", "policy_year:.i64", "rate:.f64", "val_date:.date",
                                "paid:.date", "empty:.date", "Iss Age:.i32", "text:.string"}));
}

TEST(TableBlock, ColumnsClausesAddToOneMap) {
  auto m =
      parseModule("table x { columns: { a <int>: 1; b: 2; } columns: { c <date>: 3; \"t1\" <i32>: 4; } }");
  ASSERT_TRUE(m->outcome.has_value()) << m->errors;
  const TableDefinition& table = *m->project->tables.find("x");
  EXPECT_EQ(keysOf(table.columns), (std::vector<std::string>{"a", "b", "c", "t1"}));
  EXPECT_EQ(m->tokens.at(table.columns.find("c")->exprTokenIndex).text, "3");
  // Columns accumulate over the clauses, but this index is overwritten by each one: it now points
  // at c, the start of the second clause, and no longer at a.
  EXPECT_EQ(m->tokens.at(*table.columnsTokenIndex).text, "c");
  // A table's hypertable has the one index column t: t1 is a column like any
  // other there.
  EXPECT_EQ(columnsOf(*m->project->hypertables.find("x")),
            (std::vector<std::string>{"t:.usize", "a:.i64", "b:.f32", "c:.date", "t1:.i32"}));
}

TEST(TableBlock, NrowsNumbersAndNames) {
  // Table h counts its rows by 'g.v', the hypertable that g's reference to v registers. That takes
  // g before h, and v before g; the last condition is broken here.
  auto m = parseModule(
      "input extract { }\n"
      "table a { nrows: 007; }\n"
      "table b { nrows: 18446744073709551615; }\n"
      "table c { nrows: extract; }\n"
      "table d { nrows: 'extract'; }\n"
      "table e { nrows: \"extract\"n; }\n"
      "table f { nrows: 3; nrows: a; }\n"
      "table g { vtable: { source: v; } }\n"
      "table h { nrows: 'g.v'; }\n"
      "vtable v { }\n");
  // v is defined after g uses it.
  EXPECT_EQ(m->outcome.error(), Error::TableVtableRefSourceUndefined);
  // The same module with v moved ahead of g, which is enough to make it parse.
  auto ok = parseModule(
      "input extract { }\n"
      "vtable v { }\n"
      "table a { nrows: 007; }\n"
      "table b { nrows: 18446744073709551615; }\n"
      "table c { nrows: extract; }\n"
      "table d { nrows: 'extract'; }\n"
      "table e { nrows: \"extract\"n; }\n"
      "table f { nrows: 3; nrows: a; }\n"
      "table g { vtable: { source: v; } }\n"
      "table h { nrows: 'g.v'; }\n");
  ASSERT_TRUE(ok->outcome.has_value()) << ok->errors;
  const Project& project = *ok->project;
  // Leading zeros are dropped and the number is read as decimal: 007 gives 7.
  EXPECT_EQ(project.tables.find("a")->nrows.count(), 7u);
  // This is 2^64 - 1, the largest value 64 unsigned bits can hold, so the count must not pass
  // through a signed or floating type on the way.
  EXPECT_EQ(project.tables.find("b")->nrows.count(), 18446744073709551615u);
  for (const char* name : {"c", "d", "e"}) {
    EXPECT_EQ(project.tables.find(name)->nrows.kind(), NrowsKind::name);
    EXPECT_EQ(project.tables.find(name)->nrows.name(), "extract");
  }
  // A later nrows replaces an earlier one even when the kind changes, here from the number 3 to
  // the name a.
  EXPECT_EQ(project.tables.find("f")->nrows.name(), "a");
  EXPECT_EQ(project.tables.find("h")->nrows.name(), "g.v");
}

TEST(TableBlock, VtableBlockRegistersOnlyItsDefinition) {
  // The source "later" is defined nowhere, yet the block parses: a vtable's references are just
  // recorded, and they are looked up when a table uses the vtable.
  auto m = parseModule("vtable v { nrows: 2; columns: { a: 1; } vtable: { source: later; } }");
  ASSERT_TRUE(m->outcome.has_value()) << m->errors;
  const Project& project = *m->project;
  const TableDefinition* v = project.tables.find("v");
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->isVtable);
  ASSERT_EQ(v->vtableReferences.size(), 1u);
  // Without a name entry the reference takes the name of its source.
  EXPECT_EQ(v->vtableReferences[0].name, "later");
  EXPECT_EQ(v->vtableReferences[0].source, "later");
  EXPECT_TRUE(project.hypertables.empty());
  EXPECT_TRUE(project.declarations.empty());
}

TEST(TableBlock, VtableReferencesBecomeHypertablesDepthFirst) {
  // The third reference gives name and source twice. The last of each counts, giving paths and
  // wd_paths, and the undefined source a that was replaced causes no error.
  auto m = parseModule(
      "vtable projection { columns: { pv <float>: 1; } }\n"
      "vtable wd_paths { vtable: { source: projection; } columns: { path <int>: 1; } }\n"
      "vtable time { columns: { m <int>: t; } }\n"
      "vtable py_assumptions_by_pol { }\n"
      "table carvm {\n"
      "  vtable: { source: py_assumptions_by_pol; }\n"
      "  vtable: { source: time; }\n"
      "  vtable: { name: x; name: paths; source: a; source: wd_paths; }\n"
      "  columns: { reserve: 0; }\n"
      "}\n");
  ASSERT_TRUE(m->outcome.has_value()) << m->errors;
  const Project& project = *m->project;
  // Each reference is followed directly by those nested in it, and the table's own hypertable
  // comes last. Code that walks this map in order thus meets carvm.paths before
  // carvm.paths.projection, and both before carvm.
  EXPECT_EQ(keysOf(project.hypertables),
            (std::vector<std::string>{"carvm.py_assumptions_by_pol", "carvm.time", "carvm.paths",
                                      "carvm.paths.projection", "carvm"}));
  EXPECT_EQ(columnsOf(*project.hypertables.find("carvm.py_assumptions_by_pol")),
            (std::vector<std::string>{"t:.usize", "t1:.usize"}));
  EXPECT_EQ(columnsOf(*project.hypertables.find("carvm.time")),
            (std::vector<std::string>{"t:.usize", "t1:.usize", "m:.i64"}));
  EXPECT_EQ(columnsOf(*project.hypertables.find("carvm.paths")),
            (std::vector<std::string>{"t:.usize", "t1:.usize", "path:.i64"}));
  // A reference carries t plus one further index column per level below the table: carvm.paths is
  // one level down and has t and t1, carvm.paths.projection is two levels down and has t, t1 and
  // t2.
  EXPECT_EQ(columnsOf(*project.hypertables.find("carvm.paths.projection")),
            (std::vector<std::string>{"t:.usize", "t1:.usize", "t2:.usize", "pv:.f64"}));
  for (const char* name : {"carvm.time", "carvm.paths.projection"}) {
    EXPECT_EQ(project.hypertables.find(name)->kind(), HypertableKind::vtable);
  }
  const TableDefinition& carvm = *project.tables.find("carvm");
  // The definition lists direct references, hence 3, although four reference hypertables were
  // registered; the nested projection belongs to wd_paths.
  ASSERT_EQ(carvm.vtableReferences.size(), 3u);
  EXPECT_EQ(carvm.vtableReferences[2].name, "paths");
  EXPECT_EQ(carvm.vtableReferences[2].source, "wd_paths");
  EXPECT_EQ(declarationsOf(project), std::vector<std::string>{"table carvm"});
}

TEST(TableBlock, SharedVtablesAreNoCycle) {
  // A diamond (a and b both use c) and one vtable used twice.
  auto m = parseModule(
      "vtable c { columns: { y: 1; } }\n"
      "vtable a { vtable: { source: c; } }\n"
      "vtable b { vtable: { source: c; } }\n"
      "table top { vtable: { source: a; } vtable: { source: b; } vtable: { source: a; name: a2; } }\n"
      "table top2 { vtable: { source: top; } }\n");
  ASSERT_TRUE(m->outcome.has_value()) << m->errors;
  // Meeting c again on another branch is legal, so a cycle check has to look at the current path
  // and not at everything visited so far. The count grows by copying: top brings 6 references and
  // itself, and top2 brings top2.top, the same 6 below it and itself, 15 in all.
  EXPECT_EQ(keysOf(m->project->hypertables),
            (std::vector<std::string>{"top.a", "top.a.c", "top.b", "top.b.c", "top.a2", "top.a2.c", "top",
                                      "top2.top", "top2.top.a", "top2.top.a.c", "top2.top.b", "top2.top.b.c",
                                      "top2.top.a2", "top2.top.a2.c", "top2"}));
  // The path has three steps below top2 (top, a2, c), so the index columns run up to t3. The table
  // top in the middle counts as a level just like a vtable.
  EXPECT_EQ(columnsOf(*m->project->hypertables.find("top2.top.a2.c")),
            (std::vector<std::string>{"t:.usize", "t1:.usize", "t2:.usize", "t3:.usize", "y:.f32"}));
}

TEST(TableBlock, FailedDeclarationLeavesEarlierColumnsAndTheCursorPastTheToken) {
  auto m = parseModule("table x { columns: { a: 1; b: 2 } }");
  EXPECT_EQ(m->outcome.error(), Error::TableColumnSemicolonExpected);
  // Column b is stored before its closing semicolon is checked, so it stays in the map although
  // its declaration failed.
  EXPECT_EQ(keysOf(m->project->tables.find("x")->columns), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m->tokens.at(m->cursor - 1).text, "}");
  // Column 33 is the brace that closes the columns clause, met where the semicolon of b was due;
  // the table's own brace is at 35. The cursor has already moved past the offending token, hence
  // the minus one.
  EXPECT_EQ(m->tokens.at(m->cursor - 1).column, 33u);
  EXPECT_TRUE(m->project->hypertables.empty());
}

// ---------------------------------------------------------------- config

TEST(ConfigBlock, FillsWhatTheCommandLeftUnset) {
  auto m = parseModule(
      "config { out_dir: \"out\"; out_ft: \"csv\"; audit: true; write_all_vtables: false; out_name: 'n'; }");
  ASSERT_TRUE(m->outcome.has_value()) << m->errors;
  const Project& project = *m->project;
  EXPECT_EQ(project.outDir, "out");
  EXPECT_EQ(project.outFt, OutputFileType::csv);
  EXPECT_EQ(project.audit, true);
  EXPECT_EQ(project.writeAllVtables, false);
  // The block has no write_all_inputs entry, and the option stays unset instead of turning into
  // false, so later code can still tell the two apart.
  EXPECT_FALSE(project.writeAllInputs.has_value());
  // out_name never takes effect: the run command names the outputs.
  EXPECT_FALSE(project.outName.has_value());
  EXPECT_EQ(m->cursor, m->tokens.size());
}

TEST(ConfigBlock, CommandLineWinsAndSkippedValuesAreNotExamined) {
  // Every option the config block could set is given a value first, so each entry below except
  // hardcode meets a key that is already taken.
  RunOptions options;
  options.audit = false;
  options.writeAllVtables = true;
  options.writeAllInputs = false;
  options.outFt = OutputFileType::term;
  options.outDir = "cli";
  options.outName = "cli_name";
  options.hardcode.add("from_cli");
  options.hardcode.add("shared");
  // Values such as 5 for audit or nope for out_ft do not fit their keys. They pass because a key
  // that is already set has its value skipped without a check.
  auto m = parseModule(
      "config { audit: 5; write_all_vtables: 'x'; write_all_inputs: true; out_ft: nope; out_dir: 1;"
      " out_name: 2; hardcode: shared; hardcode: 'Iss'n; hardcode: \"b\"; hardcode: b; }",
      std::move(options));
  ASSERT_TRUE(m->outcome.has_value()) << m->errors;
  const Project& project = *m->project;
  EXPECT_EQ(project.audit, false);
  EXPECT_EQ(project.writeAllVtables, true);
  EXPECT_EQ(project.writeAllInputs, false);
  EXPECT_EQ(project.outFt, OutputFileType::term);
  EXPECT_EQ(project.outDir, "cli");
  EXPECT_EQ(project.outName, "cli_name");
  // Hardcode adds up instead of being skipped: names from the command come first, then new ones in
  // module order. "shared" was there already, and "b" and b are one name, so each appears once.
  EXPECT_EQ(project.hardcode.names(), (std::vector<std::string>{"from_cli", "shared", "Iss", "b"}));
}

TEST(ConfigBlock, FirstEntryOfAKeyCountsAndEmptyDirectoryIsKept) {
  // The rule for the command line holds inside the block too: once audit is set by its first
  // entry, the ill-typed 5 that follows is skipped and raises no error.
  auto m =
      parseModule("config { audit: true; audit: 5; out_dir: ''; out_dir: 'x'; out_ft: 'term'; out_ft: 3; }");
  ASSERT_TRUE(m->outcome.has_value()) << m->errors;
  EXPECT_EQ(m->project->audit, true);
  EXPECT_EQ(m->project->outDir, "");
  EXPECT_EQ(m->project->outFt, OutputFileType::term);
}

TEST(ConfigBlock, EmptyBlockChangesNothing) {
  auto m = parseModule("config { } input a { }");
  ASSERT_TRUE(m->outcome.has_value()) << m->errors;
  EXPECT_FALSE(m->project->audit.has_value());
  EXPECT_FALSE(m->project->outDir.has_value());
  // The input after the empty block is still registered, so the parser resumes correctly behind
  // the closing brace.
  EXPECT_EQ(keysOf(m->project->inputs), std::vector<std::string>{"a"});
}

// ---------------------------------------------------------------- python

TEST(PythonBlock, InlineScriptIsTrimmed) {
  auto m = parseModule(
      "python 'Run It' {\n```\n  \n\timport os\n\n    print(1)\n \t\r\n``` }\npython q { ``` \n ``` }");
  ASSERT_TRUE(m->outcome.has_value()) << m->errors;
  const PythonBlock* block = m->project->pythonBlocks.find("Run It");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->code.kind, PythonCode::Kind::script);
  // Whitespace is trimmed at both ends of the script as a whole, not line by line: the tab before
  // import goes, while the blank line and the four spaces before print stay, as Python indentation
  // carries meaning.
  EXPECT_EQ(block->code.text, "import os\n\n    print(1)");
  EXPECT_EQ(block->pythonPath, "python");
  EXPECT_EQ(m->project->pythonBlocks.find("q")->code.text, "");
  EXPECT_EQ(declarationsOf(*m->project), (std::vector<std::string>{"python Run It", "python q"}));
}

TEST(PythonBlock, SourcePathsAndInterpreter) {
  test::TempDir dir;
  test::writeFile(dir.file("script.py"), "print(1)\n");
  RunOptions options;
  // A relative source is resolved against the directory of this path, so without it rel could not
  // come out as the file in the temporary directory.
  options.modulePath = dir.file("model.morl");
  auto m = parseModule(
      "python rel { source: 'script.py'; python_path: 'python3'; }\n"
      "python abs { python_path: 'x'; source: \"" +
          dir.file("script.py") +
          "\"; python_path: ''; }\n"
          "python folder { source: '.'; }\n"
          "python replaced { source: 'script.py'; ```print(2)``` }\n"
          "python back { ```print(2)``` source: 'script.py'; }\n",
      std::move(options));
  ASSERT_TRUE(m->outcome.has_value()) << m->errors;
  const Project& project = *m->project;
  const PythonBlock& rel = *project.pythonBlocks.find("rel");
  EXPECT_EQ(rel.code.kind, PythonCode::Kind::source);
  EXPECT_EQ(rel.code.text, dir.file("script.py"));
  EXPECT_EQ(rel.pythonPath, "python3");
  // An absolute source is kept as it is; joining it to the module's directory would give a
  // different string.
  EXPECT_EQ(project.pythonBlocks.find("abs")->code.text, dir.file("script.py"));
  EXPECT_EQ(project.pythonBlocks.find("abs")->pythonPath, "");
  // The join is plain text without normalisation, so the dot remains at the end, and a source that
  // names a directory gets through parsing.
  EXPECT_EQ(project.pythonBlocks.find("folder")->code.text, dir.path() + "/.");
  // Inline code and a source share one field and the later entry wins: replaced ends as a script,
  // back, with the order reversed, as a source.
  EXPECT_EQ(project.pythonBlocks.find("replaced")->code.kind, PythonCode::Kind::script);
  EXPECT_EQ(project.pythonBlocks.find("back")->code.kind, PythonCode::Kind::source);
}

// Python blocks have names of their own: one may share a table's name, and
// both declarations run, each by its kind.
TEST(PythonBlock, MayShareATableName) {
  auto m = parseModule("python p { ```1``` } table p { } input q { } python q { ```2``` }");
  ASSERT_TRUE(m->outcome.has_value()) << m->errors;
  EXPECT_EQ(m->project->pythonBlocks.size(), 2u);
  // Declarations follow module order across all kinds, so python p stands before table p and input
  // q before python q.
  EXPECT_EQ(declarationsOf(*m->project),
            (std::vector<std::string>{"python p", "table p", "input q", "python q"}));
}

}  // namespace
}  // namespace keelo
