#pragma once
// Writes one hypertable to the run's output: an xlsx worksheet, a CSV file or
// a console listing.

#include <string_view>

#include "log/error.hpp"

namespace keelo {

class Project;
class Hypertable;

Result<void> writeHypertable(Project& project, std::string_view name, const Hypertable& hypertable);

}  // namespace keelo
