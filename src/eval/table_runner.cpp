#include "eval/table_runner.hpp"

namespace keelo {

// Table evaluation is not built yet: a table declaration ends the run.
Result<void> runTableBlock(Project&, std::string_view, TableDefinition&, std::span<const std::string>,
                           std::span<const Token>) {
  return fail(Error::NotImplemented);
}

}  // namespace keelo
