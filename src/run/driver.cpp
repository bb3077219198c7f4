/*
 * Takes a module from source text to finished outputs. executeProject reads and tokenises the
 * file, then executeWithTokens carries one Project through the rest: parsing fills its options,
 * tables and declarations, and running the declarations adds their results to it. The order
 * matters, because option defaults must be in place before a path is built, and every block must
 * be parsed before names are checked or anything runs. Each step returns a Result, and the first
 * failure ends the run.
 */
#include "run/driver.hpp"

#include <ctime>
#include <string>

#include "audit/audit_workbook.hpp"
#include "eval/table_runner.hpp"
#include "io/hypertable_writer.hpp"
#include "io/input_runner.hpp"
#include "io/python_runner.hpp"
#include "io/read_file.hpp"
#include "lang/lexer.hpp"
#include "lang/parser.hpp"
#include "lang/token_cursor.hpp"
#include "log/logger.hpp"
#include "platform/path.hpp"
#include "project/output_file.hpp"

namespace keelo {

namespace {

// The local time as "YYYY-MM-DD_HH-MM-SS".
std::string localTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char buffer[64] = {};
  // The fallback has the same shape as a real stamp, so names built from it stay well-formed.
  if (localtime_r(&now, &local) == nullptr) return "1970-01-01_00-00-00";
  std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d_%H-%M-%S", &local);
  return std::string(buffer, length);
}

// Sets only what is still empty, so a value from the config block or from before the run wins.
// Later steps dereference these optionals without checking them, so this must come first.
void fillDefaults(Project& project) {
  if (!project.audit) project.audit = false;
  if (!project.writeAllVtables) project.writeAllVtables = false;
  if (!project.writeAllInputs) project.writeAllInputs = false;
  if (!project.outName) project.outName = std::string(platform::pathStem(project.modulePath));
  if (!project.outDir) project.outDir = ".";
  if (!project.outFt) project.outFt = OutputFileType::xlsx;
  if (!project.timestamp) project.timestamp = false;
}

// Needs outDir and outName filled in: "out" and "m" give "LOG -- m.txt" inside "out". The caller
// owns the guard, so the file stays open after this returns.
Result<void> openLogFile(const Project& project, LogFileGuard& guard) {
  std::string logPath = platform::pathJoin({*project.outDir, fmt::format("LOG -- {}.txt", *project.outName)});
  if (auto made = createDirectories(platform::directoryPart(logPath)); !made) return made;
  auto file = createFileInPlace(logPath);
  if (!file) return fail(file.error());
  guard.attach(std::move(*file), logPath);
  return {};
}

Result<void> parseBlocks(Project& project, std::span<const Token> tokens, std::size_t cursor) {
  while (cursor < tokens.size()) {
    const Token& token = tokens[cursor];
    // Step past the keyword first; the block parser starts at the token after it.
    ++cursor;
    Result<void> parsed;
    switch (token.kind) {
      case TokenKind::Table: parsed = parseTableBlock(project, false, tokens, cursor); break;
      case TokenKind::Vtable: parsed = parseTableBlock(project, true, tokens, cursor); break;
      case TokenKind::Python: parsed = parsePythonBlock(project, tokens, cursor); break;
      case TokenKind::Input: parsed = parseInputBlock(project, tokens, cursor); break;
      // A leading config block was consumed before this loop, so one met here is late or a second
      // one.
      case TokenKind::Config:
        logError("config must be the first block if it is used. Found at line {}:{}.", token.line, token.column);
        return fail(Error::TopLevelSymbolInvalid);
      default:
        logError("Top level symbol '{}' at line {}:{} is invalid.", token.text, token.line, token.column);
        return fail(Error::TopLevelSymbolInvalid);
    }
    if (!parsed) return parsed;
  }
  return {};
}

// A hardcoded name keeps the values of a table, of a vtable named by its
// block, or of a vtable reference named by its `name`.
bool namesATable(const Project& project, std::string_view name) {
  // With a vtable block "months" that table "book" references as "p", both "months" and "p" match,
  // but the joined path "book.p" does not.
  if (project.tables.contains(name)) return true;
  for (const auto& [_, definition] : project.tables) {
    for (const VtableReference& reference : definition.vtableReferences) {
      if (reference.name == name) return true;
    }
  }
  return false;
}

// Must follow parsing, since a name may belong to any block of the module. An unknown name only
// warns; the run goes on.
void warnAboutHardcodedNames(const Project& project) {
  for (const std::string& name : project.hardcode.names()) {
    if (!namesATable(project, name)) {
      logWarning(
          "Hardcoding requested for non-existent table '{}'. Did you misspell the table or forget to "
          "create it?",
          name);
    }
  }
}

Result<void> runDeclarations(Project& project, std::span<const Token> tokens) {
  // Running a block adds entries to the maps, never declarations.
  for (const Declaration& declaration : project.declarations) {
    Result<void> ran;
    switch (declaration.kind) {
      case DeclarationKind::input: ran = runInputBlock(project, declaration.name); break;
      case DeclarationKind::python: ran = runPythonBlock(project, declaration.name); break;
      case DeclarationKind::table: {
        // A missing definition would be a broken rule between declarations and tables, not a
        // user's mistake, hence a check and not an error result.
        TableDefinition* definition = project.tables.find(declaration.name);
        KEELO_CHECK(definition != nullptr, "table declaration without a definition");
        ran = runTableBlock(project, declaration.name, *definition, {}, tokens);
        break;
      }
    }
    if (!ran) return ran;
  }
  return {};
}

Result<void> executeWithTokens(Project& project, std::span<const Token> tokens) {
  std::size_t cursor = 0;
  auto first = TokenCursor::get(project, tokens, 0);
  if (!first) return fail(first.error());
  if (first->kind == TokenKind::Config) {
    cursor = 1;
    if (auto configured = parseConfigBlock(project, tokens, cursor); !configured) return configured;
  }

  fillDefaults(project);
  // Done once, before any path is built, so the log and the workbook share one stamp: "m" becomes,
  // say, "m - 2024-01-15_09-30-00".
  if (*project.timestamp) project.outName = fmt::format("{} - {}", *project.outName, localTimestamp());

  // Declared outside the branch so that the log stays open until this function returns.
  LogFileGuard logFile;
  if (*project.outFt != OutputFileType::term) {
    if (auto opened = openLogFile(project, logFile); !opened) return opened;
  }

  if (auto parsed = parseBlocks(project, tokens, cursor); !parsed) return parsed;
  warnAboutHardcodedNames(project);
  if (auto named = checkCsvFileNames(project); !named) return named;

  if (*project.outFt == OutputFileType::xlsx) {
    std::string path = platform::pathJoin({*project.outDir, *project.outName + ".xlsx"});
    auto workbook = OutputWorkbook::create(path, "output");
    if (!workbook) return fail(workbook.error());
    project.outputWorkbook.emplace(std::move(*workbook));
  }
  // With term output no log was opened, so this is the first call to make outDir, which the audit
  // may still need.
  if (auto made = createDirectories(*project.outDir); !made) return made;

  if (auto ran = runDeclarations(project, tokens); !ran) return ran;
  // Comes last because the audit reads what the declarations produced; if it fails, outputs
  // already written stay.
  if (*project.audit) {
    if (auto audited = writeAuditWorkbook(project); !audited) return audited;
  }
  return {};
}

}  // namespace

Result<void> executeProject(Project& project) {
  auto text = readFileAlloc(project.modulePath);
  if (!text) return fail(text.error());
  auto tokens = tokenize(text->text());
  if (!tokens) return fail(tokens.error());
  return guardAllocation([&] { return executeWithTokens(project, *tokens); });
}

}  // namespace keelo
