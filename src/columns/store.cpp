/*
 * Resolves the runtime column types to element types, then hands the work to the typed templates
 * in the header.
 */
#include "columns/store.hpp"

namespace keelo {

Result<void> storeColumn(Column& destination, std::uint64_t step, const Column& value) noexcept {
  return destination.visit([&](auto& dst) -> Result<void> {
    return value.visit([&](const auto& src) -> Result<void> {
      using Dst = typename std::remove_cvref_t<decltype(dst)>::Element;
      using Src = typename std::remove_cvref_t<decltype(src)>::Element;
      // The nested visits instantiate every type pair, and copyConvert rejects string mixes at
      // compile time, so those pairs must be discarded here and fail at run time.
      if constexpr (castMixesString<Dst, Src>) {
        panic("a string value stored into a column of another type, or the reverse");
      } else {
        return copyConvert(dst, step, src);
      }
    });
  });
}

void storeLiteralAtStep(Column& destination, std::uint64_t step, const Column& literal) noexcept {
  KEELO_CHECK(destination.type() == literal.type(), "literal of another type than its column");
  destination.visit([&](auto& dst) {
    using T = typename std::remove_cvref_t<decltype(dst)>::Element;
    // The type check above is what makes reading the literal as T valid.
    const NdArray<T>& values = literal.as<T>();
    storeLiteralAtStep(dst, step, values[step]);
  });
}

}  // namespace keelo
