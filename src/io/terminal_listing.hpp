#pragma once
// Lists a hypertable on standard error as a grid of cells 16 characters
// wide: a cell is padded by characters, not bytes, and a cut ends after the
// last whole character that fits. Control bytes (below 0x20, and 0x7F) and
// bytes that begin no well-formed UTF-8 character are never written raw:
// they show as \x1b, and such an escape counts four characters of a cell's
// width. The listing is the run's output: one that cannot be written in
// full is a failure, named after the write's error.

#include <cstddef>
#include <string_view>

#include "error/error.hpp"

namespace keelo {

class Hypertable;

// Prints the hypertable in chunks of five columns, each chunk preceded by an
// empty line and the heading "<name> columns <first> through <last>".
Result<void> writeTableTerm(const Hypertable& hypertable, std::string_view name) noexcept;

// Prints the chunk of at most `count` columns from `first`: the header row
// of column names, then one line per row of axis 0 where every enclosing
// index is 0 (none when an enclosing level has no rows). Returns the number
// of columns printed.
Result<std::size_t> printTable(const Hypertable& hypertable, std::string_view name, std::size_t first,
                               std::size_t count) noexcept;

}  // namespace keelo
