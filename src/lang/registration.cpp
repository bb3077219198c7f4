/*
 * Each function builds its value inside a lambda and hands it to guarded, so these noexcept
 * functions report a failed allocation as a result instead of ending the process. Table, input,
 * Python block and hypertable entries go through put, while declarations are appended.
 */
#include "lang/registration.hpp"

#include <new>
#include <string>
#include <utility>

namespace keelo {

namespace {
// Only std::bad_alloc becomes an error. Any other exception would meet the noexcept and end the
// process, so a body passed here must throw nothing else.
template <class F>
Result<void> guarded(F&& f) noexcept {
  try {
    f();
    return {};
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
}
}  // namespace

Result<void> addInputDefinition(Project& project, std::string_view name, InputType type) noexcept {
  return guarded([&] {
    InputDefinition definition;
    definition.type = type;
    project.inputs.put(name, std::move(definition));
  });
}

Result<void> addTableDefinition(Project& project, std::string_view name,
                                std::optional<std::size_t> columnsTokenIndex, bool isVtable) noexcept {
  return guarded([&] {
    TableDefinition definition;
    definition.columnsTokenIndex = columnsTokenIndex;
    definition.isVtable = isVtable;
    project.tables.put(name, std::move(definition));
  });
}

Result<void> addPythonBlock(Project& project, std::string_view name, PythonBlock block) noexcept {
  return guarded([&] { project.pythonBlocks.put(name, std::move(block)); });
}

Result<void> addHypertable(Project& project, std::string_view name, HypertableKind kind) noexcept {
  return guarded([&] { project.hypertables.put(name, Hypertable::init(kind)); });
}

Result<void> addDeclaration(Project& project, std::string_view name, DeclarationKind kind) noexcept {
  return guarded([&] { project.declarations.push_back(Declaration{std::string(name), kind}); });
}

Result<void> setOutDir(Project& project, std::string_view directory) noexcept {
  // The copy is complete before the assignment starts, so a failed allocation leaves the old
  // directory in place.
  return guarded([&] { project.outDir = std::string(directory); });
}

}  // namespace keelo
