#pragma once
// Where evaluation stands: the step and the names that the evaluation
// messages print. The views point into the table definition, the hypertable
// map or a column's postfix code, all of which outlive a table run.

#include <cstdint>
#include <string_view>

namespace keelo {

struct EvalCursor {
  std::uint64_t step = 0;
  std::string_view tablePath;   // hypertable path of the table being computed
  std::string_view columnName;  // the column being computed
};

}  // namespace keelo
