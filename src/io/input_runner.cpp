/*
 * Takes one input declaration from its name to its output: the file "<name>.csv" is located, read
 * into the hypertable already registered under that name, and the hypertable is then handed to the
 * writer. Each step runs only if the one before it succeeded, so a failed read writes nothing.
 */
#include "io/input_runner.hpp"

#include <new>
#include <string>

#include "io/csv_reader.hpp"
#include "io/hypertable_writer.hpp"
#include "io/input_file_search.hpp"
#include "log/logger.hpp"
#include "platform/panic.hpp"
#include "project/project.hpp"

namespace keelo {

Result<void> runInputBlock(Project& project, std::string_view inputName) {
  InputDefinition* definition = project.inputs.find(inputName);
  Hypertable* hypertable = project.hypertables.find(inputName);
  KEELO_CHECK(definition != nullptr && hypertable != nullptr, "input declaration without its definition");
  KEELO_CHECK(project.outDir.has_value(), "output directory not set before the inputs run");

  if (definition->type != InputType::csv) {
    logError("Input type .{} is not implemented for input {}.", inputTypeName(definition->type), inputName);
    return fail(Error::InputTypeNotImplemented);
  }

  // The order is the precedence: a file in project.cwd hides one of the same name in the module's
  // directory or the output directory.
  const std::string_view searchList[] = {project.cwd, project.moduleDir, *project.outDir};
  std::string fileName;
  try {
    fileName.append(inputName).append(".csv");
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
  auto path = findInputFile(searchList, fileName, inputName);
  if (!path) return fail(path.error());
  logInfo("Found file '{}' for input '{}'.", *path, inputName);
  if (auto read = readCsvInput(*hypertable, *definition, *path); !read) return read;
  return writeHypertable(project, inputName, *hypertable);
}

}  // namespace keelo
