#pragma once
// The run context of one `run`: the options, the paths, every definition the
// module declares, the data of every hypertable and the output workbook.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "columns/hypertable.hpp"
#include "columns/ordered_map.hpp"
#include "error/error.hpp"
#include "project/command_context.hpp"
#include "project/definitions.hpp"
#include "project/output_workbook.hpp"

namespace keelo {

enum class OutputFileType : std::uint8_t { xlsx, csv, term };
std::string_view outputFileTypeName(OutputFileType type) noexcept;

// How the table evaluator binds column code: with the shortcuts that save
// work at every step (every run of the tool), or plainly, every value
// computed whole at every step (tests compare the two).
enum class Binding : std::uint8_t { shortcuts, plain };

enum class DeclarationKind : std::uint8_t { input, table, python };

// One executable block, in source order.
struct Declaration {
  std::string name;
  DeclarationKind kind;
};

// What declared a name of the module's one namespace of blocks: inputs,
// tables, vtables and the hypertables of vtable references ("table.alias").
enum class NameOwner : std::uint8_t { input, table, vtable, vtableReference };

struct DeclaredName {
  NameOwner owner;
  SourcePosition position;
};

// Table names in the order first given, each once.
class NameSet {
 public:
  // Adds the name unless present; returns whether it was added.
  bool add(std::string_view name);
  bool contains(std::string_view name) const noexcept;
  const std::vector<std::string>& names() const noexcept { return names_; }

 private:
  std::vector<std::string> names_;
};

// The option values of one run as the command line gives them; absent values
// are filled later from the config block and the defaults.
struct RunOptions {
  std::string modulePath;
  std::optional<bool> audit;
  NameSet hardcode;
  std::optional<bool> timestamp;
  std::optional<bool> writeAllVtables;
  std::optional<bool> writeAllInputs;
  std::optional<std::string> outName;
  std::optional<std::string> outDir;
  std::optional<OutputFileType> outFt;
};

class Project {
 public:
  // Builds the run context: reads the current directory (NameTooLong when
  // its path needs 1024 bytes or more) and makes the module directory
  // absolute. Logs nothing.
  static Result<Project> init(const CommandContext& ctx, RunOptions options);

  Project(Project&&) noexcept = default;
  Project& operator=(Project&&) noexcept = default;
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;
  ~Project();

  CommandContext ctx;
  std::string modulePath;
  std::string cwd;
  std::string moduleDir;
  NameSet hardcode;
  std::optional<std::string> outName;
  std::optional<std::string> outDir;
  std::vector<Declaration> declarations;
  OrderedMap<InputDefinition> inputs;
  OrderedMap<TableDefinition> tables;
  OrderedMap<PythonBlock> pythonBlocks;
  OrderedMap<Hypertable> hypertables;
  // Every input, table, vtable and vtable reference name declared so far:
  // the parser refuses a second declaration of one of them.
  OrderedMap<DeclaredName> declaredNames;
  // Short worksheet names for hypertable names of 32 bytes or more.
  OrderedMap<std::string> sheetNames;
  // Hypertables whose Excel table was added under another name than their
  // own, each named in a warning once per run.
  NameSet renamedExcelTables;
  // Hypertables some of whose columns have other names in their Excel
  // tables, each named in a warning once per run.
  NameSet renamedExcelColumns;
  std::optional<Error> runError;
  std::optional<bool> audit;
  std::optional<bool> timestamp;
  std::optional<bool> writeAllVtables;
  std::optional<bool> writeAllInputs;
  std::optional<OutputFileType> outFt;
  Binding binding = Binding::shortcuts;
  // Declared last so that it is closed, and the xlsx file written, first.
  std::optional<OutputWorkbook> outputWorkbook;

 private:
  Project() = default;
};

}  // namespace keelo
