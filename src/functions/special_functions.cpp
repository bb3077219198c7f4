/*
 * Maps a special function and its argument types to the kernel that computes it. Each case first
 * checks the number of arguments, then hands the types in source order to the finder for that
 * function, which makes the type checks and may itself return nullptr. Nothing is computed on
 * column data here, and no state is kept, so the same inputs select the same way each time.
 */
#include "functions/special_functions.hpp"

#include "functions/dates.hpp"
#include "functions/days360.hpp"
#include "functions/group_reductions.hpp"
#include "functions/logical_or.hpp"
#include "functions/lookup.hpp"
#include "functions/min_max.hpp"
#include "functions/modulo.hpp"
#include "functions/rounding.hpp"
#include "functions/select.hpp"
#include "functions/sumifs.hpp"

namespace keelo {

Kernel findSpecialFunctionKernel(SpecialFunction fn, DataType result, std::span<const DataType> argTypes) noexcept {
  using namespace functions;
  const std::size_t argc = argTypes.size();
  // Tested before argTypes is indexed: the conditional operator evaluates the finder call only
  // when the count matches, so a wrong count gives nullptr instead of a read past the span.
  auto fixed = [&](std::size_t count) { return argc == count; };
  switch (fn) {
    case SpecialFunction::year:
      return fixed(1) ? findCalendarFieldKernel(CalendarField::year, result, argTypes[0]) : nullptr;
    case SpecialFunction::month:
      return fixed(1) ? findCalendarFieldKernel(CalendarField::month, result, argTypes[0]) : nullptr;
    case SpecialFunction::day:
      return fixed(1) ? findCalendarFieldKernel(CalendarField::day, result, argTypes[0]) : nullptr;
    case SpecialFunction::date:
      return fixed(3) ? findMakeDateKernel(result, argTypes[0], argTypes[1], argTypes[2]) : nullptr;
    case SpecialFunction::floor:
      return fixed(1) ? findRoundingKernel(RoundingDirection::down, result, argTypes[0]) : nullptr;
    case SpecialFunction::ceiling:
      return fixed(1) ? findRoundingKernel(RoundingDirection::up, result, argTypes[0]) : nullptr;
    case SpecialFunction::if_:
      return fixed(3) ? findIfKernel(result, argTypes[0], argTypes[1], argTypes[2]) : nullptr;
    // The first type is that of the values and the rest are conditions, so two arguments are the
    // minimum; subspan(1) then holds at least one type.
    case SpecialFunction::lookup:
      return argc >= 2 ? findLookupKernel(result, argTypes[0], argTypes.subspan(1)) : nullptr;
    case SpecialFunction::sumifs:
      return argc >= 2 ? findSumifsKernel(result, argTypes[0], argTypes.subspan(1)) : nullptr;
    case SpecialFunction::sum:
      return fixed(1) ? findSumKernel(result, argTypes[0]) : nullptr;
    // This takes one argument and reduces a range, unlike min further down, which compares two
    // arguments element by element.
    case SpecialFunction::minRange:
      return fixed(1) ? findRangeKernel(Extreme::min, result, argTypes[0]) : nullptr;
    case SpecialFunction::maxRange:
      return fixed(1) ? findRangeKernel(Extreme::max, result, argTypes[0]) : nullptr;
    // The argument's type is not passed on, so it has no influence on which kernel is chosen.
    case SpecialFunction::rows:
      return fixed(1) ? findRowsKernel(result) : nullptr;
    case SpecialFunction::days360:
      return fixed(2) ? findDays360Kernel(result, argTypes[0], argTypes[1]) : nullptr;
    case SpecialFunction::mod:
      return fixed(2) ? findModKernel(result, argTypes[0], argTypes[1]) : nullptr;
    case SpecialFunction::min:
      return fixed(2) ? findMinMaxKernel(Extreme::min, result, argTypes[0], argTypes[1]) : nullptr;
    case SpecialFunction::max:
      return fixed(2) ? findMinMaxKernel(Extreme::max, result, argTypes[0], argTypes[1]) : nullptr;
    case SpecialFunction::or_:
      return fixed(2) ? findOrKernel(result, argTypes[0], argTypes[1]) : nullptr;
    case SpecialFunction::and_:
    case SpecialFunction::not_:
      return nullptr;
  }
  // Every enumerator returns inside the switch, so this is reached only by a value outside the
  // enumeration. Having no default label lets compilers warn when a new enumerator lacks a case.
  return nullptr;
}

}  // namespace keelo
