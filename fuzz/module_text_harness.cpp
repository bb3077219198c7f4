#include "module_text_harness.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <span>
#include <utility>
#include <vector>

#include "binding_differential.hpp"
#include "eval/table_runner.hpp"
#include "harness_support.hpp"
#include "lang/lexer.hpp"
#include "lang/parser.hpp"
#include "lang/token_cursor.hpp"
#include "log/logger.hpp"
#include "platform/file.hpp"
#include "project/definitions.hpp"
#include "project/project.hpp"

namespace keelo::fuzz {

namespace {

// Compiling the token patterns costs far more than tokenising a small
// module: compile them once per process.
Lexer& lexer() {
  static Lexer instance = [] {
    auto created = Lexer::create();
    if (!created) {
      std::fprintf(stderr, "keelo fuzz: the token patterns do not compile\n");
      std::abort();
    }
    return std::move(*created);
  }();
  return instance;
}

Result<Project> freshProject() {
  RunOptions options;
  options.modulePath = scratchDirectory() + "/fuzz.morl";
  options.outDir = scratchDirectory();
  options.outFt = OutputFileType::csv;
  return Project::init(runContext(), std::move(options));
}

// The block loop of the run driver: a leading config block, then every
// block keyword in turn.
Result<void> parseModule(Project& project, std::span<const Token> tokens) {
  std::size_t cursor = 0;
  auto first = TokenCursor::get(project, tokens, 0);
  if (!first) return fail(first.error());
  if (first->kind == TokenKind::Config) {
    cursor = 1;
    if (auto configured = parseConfigBlock(project, tokens, cursor); !configured) return configured;
  }
  while (cursor < tokens.size()) {
    const Token& token = tokens[cursor];
    ++cursor;
    Result<void> parsed;
    switch (token.kind) {
      case TokenKind::Table: parsed = parseTableBlock(project, false, tokens, cursor); break;
      case TokenKind::Vtable: parsed = parseTableBlock(project, true, tokens, cursor); break;
      case TokenKind::Python: parsed = parsePythonBlock(project, tokens, cursor); break;
      case TokenKind::Input: parsed = parseInputBlock(project, tokens, cursor); break;
      case TokenKind::Config:
        logError("config must be the first block if it is used. Found at line {}:{}.", token.line,
                 token.column);
        return fail(Error::TopLevelSymbolInvalid);
      default:
        logError("Top level symbol '{}' at line {}:{} is invalid.", token.text, token.line, token.column);
        return fail(Error::TopLevelSymbolInvalid);
    }
    if (!parsed) return parsed;
    if (cursor > tokens.size()) {
      std::fprintf(stderr, "keelo fuzz: a block parser left the cursor past the last token\n");
      std::abort();
    }
  }
  return {};
}

// An input must stay in milliseconds: a module whose tables would hold more
// cells than this, counted over every hypertable a run would shape (own
// rows times enclosing rows, times columns), is not run.
constexpr std::uint64_t kCellBudget = 100'000;
constexpr std::size_t kNestingBudget = 8;

// Adds the cells of the definition, reached with `outerRows` enclosing
// cells, and of its vtables to `cells`; false once over budget.
bool withinBudget(const Project& project, const TableDefinition& definition, std::uint64_t outerRows,
                  std::size_t depth, std::uint64_t& cells) {
  if (depth > kNestingBudget) return false;
  std::uint64_t rows = 0;
  if (definition.nrows.kind() == NrowsKind::integer) {
    rows = definition.nrows.count();
  } else if (const TableDefinition* counted = project.tables.find(definition.nrows.name()); counted != nullptr) {
    // A table named for its row count has run (or is being run) by now:
    // its integer count, or for a chain of names a bound not known here.
    if (counted->nrows.kind() != NrowsKind::integer) return false;
    rows = counted->nrows.count();
  }  // inputs and python blocks do not run: their hypertables have no rows
  if (rows > kCellBudget) return false;
  const std::uint64_t shaped = rows * outerRows;
  if (shaped > kCellBudget) return false;
  const std::uint64_t width = definition.columns.size() + 1 + definition.maxIndexLevel;
  if (width > kCellBudget || shaped * width > kCellBudget - cells) return false;
  cells += shaped * width;
  for (const VtableReference& reference : definition.vtableReferences) {
    const TableDefinition* child = project.tables.find(reference.source);
    if (child == nullptr) return false;
    if (!withinBudget(project, *child, shaped, depth + 1, cells)) return false;
  }
  return true;
}

// The table blocks of the run driver's declaration loop, with the outputs
// going as CSV to the scratch directory. Input and python blocks are not run.
Result<void> runTables(Project& project, std::span<const Token> tokens) {
  for (const Declaration& declaration : project.declarations) {
    if (declaration.kind != DeclarationKind::table) continue;
    TableDefinition* definition = project.tables.find(declaration.name);
    if (definition == nullptr) {
      std::fprintf(stderr, "keelo fuzz: a table declaration without a definition\n");
      std::abort();
    }
    if (auto ran = runTableBlock(project, declaration.name, *definition, {}, tokens); !ran) return ran;
  }
  return {};
}

bool runIsAffordable(const Project& project) {
  std::uint64_t cells = 0;
  for (const Declaration& declaration : project.declarations) {
    if (declaration.kind != DeclarationKind::table) continue;
    const TableDefinition* definition = project.tables.find(declaration.name);
    if (definition == nullptr || !withinBudget(project, *definition, 1, 0, cells)) return false;
  }
  return true;
}

}  // namespace

namespace {

// A fresh, empty output directory under the scratch directory.
std::string freshOutputDirectory(std::string_view name) {
  std::string path = scratchDirectory() + "/" + std::string(name);
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  if (!platform::makePath(path)) {
    std::fprintf(stderr, "keelo fuzz: cannot make the output directory\n");
    std::abort();
  }
  return path;
}

// Parses the tokens into a fresh run context and, when that succeeds and the
// run is affordable, runs its tables under the binding into `outDir`.
// `ranTables` says whether the tables ran.
Result<void> parseAndRun(std::span<const Token> tokens, Binding binding, const std::string& outDir,
                         bool& ranTables) {
  ranTables = false;
  auto project = freshProject();
  if (!project) return fail(project.error());
  MessageCheck check;
  Result<void> parsed = guardAllocation([&] { return parseModule(*project, tokens); });
  check.expectMessageFor(parsed, "parsing");
  if (!parsed || !runIsAffordable(*project)) return parsed;
  // What a config block chose for the outputs does not apply here.
  project->outDir = outDir;
  project->outName = "fuzz";
  project->outFt = OutputFileType::csv;
  project->audit = false;
  project->timestamp = false;
  project->writeAllVtables = true;
  project->writeAllInputs = false;
  project->binding = binding;
  ranTables = true;
  Result<void> ran = guardAllocation([&] { return runTables(*project, tokens); });
  check.expectMessageFor(ran, "running the tables");
  return ran;
}

BindingOutcome outcomeOf(const Result<void>& ran, const std::string& outDir) {
  BindingOutcome outcome;
  if (!ran) outcome.error = ran.error();
  outcome.errorLines = errorLinesOf(messageLogPath());
  outcome.files = outputFiles(outDir);
  return outcome;
}

}  // namespace

Result<void> runModuleText(std::string_view text) {
  auto tokens = [&] {
    MessageCheck check;
    auto made = lexer().tokenize(text);
    if (!made) check.expectMessageFor(fail(made.error()), "tokenising");
    return made;
  }();
  if (!tokens) return fail(tokens.error());
  // The tables run under both bindings of the evaluator, which must agree
  // on every cell and on the error.
  const std::string shortcutDir = freshOutputDirectory("out");
  bool ranTables = false;
  Result<void> ran = parseAndRun(*tokens, Binding::shortcuts, shortcutDir, ranTables);
  if (!ranTables) return ran;
  const BindingOutcome shortcuts = outcomeOf(ran, shortcutDir);
  if (!ran && ran.error() == Error::OutOfMemory) return ran;
  // The same directory, emptied: messages name the paths they write.
  const std::string plainDir = freshOutputDirectory("out");
  Result<void> plainRan = parseAndRun(*tokens, Binding::plain, plainDir, ranTables);
  const std::string differences = describeDifferences(shortcuts, outcomeOf(plainRan, plainDir));
  if (!differences.empty()) {
    std::fprintf(stderr, "keelo fuzz: the bindings differ:\n%s", differences.c_str());
    std::abort();
  }
  return ran;
}

}  // namespace keelo::fuzz
