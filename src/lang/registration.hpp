#pragma once
// How the block parsers enter what they read into the run context. Every
// name is copied except a declaration's, which the Project keeps as its own
// string too. A name already present keeps its key and position and takes the
// new value; the value it held is released. None of these logs anything;
// the only error is OutOfMemory, with the map or list unchanged.

#include <cstddef>
#include <optional>
#include <string_view>

#include "columns/hypertable.hpp"
#include "error/error.hpp"
#include "project/definitions.hpp"
#include "project/project.hpp"

namespace keelo {

Result<void> addInputDefinition(Project& project, std::string_view name, InputType type) noexcept;
Result<void> addTableDefinition(Project& project, std::string_view name,
                                std::optional<std::size_t> columnsTokenIndex, bool isVtable) noexcept;
Result<void> addPythonBlock(Project& project, std::string_view name, PythonBlock block) noexcept;
// An empty, unsized hypertable of the kind.
Result<void> addHypertable(Project& project, std::string_view name, HypertableKind kind) noexcept;
// Appends; a repeated name gives a second declaration.
Result<void> addDeclaration(Project& project, std::string_view name, DeclarationKind kind) noexcept;

// Replaces Project::outDir with a copy of the text.
Result<void> setOutDir(Project& project, std::string_view directory) noexcept;

}  // namespace keelo
