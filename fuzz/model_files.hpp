#pragma once
// A model on disk: its module and, in the same directory, its CSV inputs.

#include <filesystem>

#include "module_generator.hpp"

namespace keelo::fuzz {

// Writes the module as <directory>/m.morl and its files beside it, making
// the directory; false when something cannot be written.
bool writeModel(const GeneratedModel& model, const std::filesystem::path& directory);

// The module at the path and every CSV file of its directory.
GeneratedModel readModel(const std::filesystem::path& modulePath);

}  // namespace keelo::fuzz
