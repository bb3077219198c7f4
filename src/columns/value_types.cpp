/*
 * Spells each value type as text for messages and for the DataType formatter.
 */
#include "columns/value_types.hpp"

namespace keelo {

std::string_view dataTypeName(DataType type) noexcept {
  switch (type) {
    case DataType::f32: return "f32";
    case DataType::i32: return "i32";
    case DataType::f64: return "f64";
    case DataType::i64: return "i64";
    case DataType::date: return "date";
    case DataType::string: return "string";
    case DataType::boolean: return "bool";
    case DataType::usize: return "usize";
  }
  // An out-of-range value yields a printable mark, whereas typeRank panics on one.
  return "?";
}

}  // namespace keelo
