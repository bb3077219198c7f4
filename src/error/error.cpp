/*
 * Finds an error's name by using its enum value as index into an array expanded from the same
 * lists, in the same order, as the enum.
 */
#include "error/error.hpp"

#include <array>

namespace keelo {

namespace {
constexpr std::array kErrorNames{
#define KEELO_ERROR_NAME(name) std::string_view{#name},
    KEELO_MODEL_ERRORS(KEELO_ERROR_NAME) KEELO_PLATFORM_ERRORS(KEELO_ERROR_NAME)
#undef KEELO_ERROR_NAME
};
}  // namespace

std::string_view errorName(Error error) noexcept {
  auto index = static_cast<std::size_t>(error);
  return index < kErrorNames.size() ? kErrorNames[index] : std::string_view{"Unexpected"};
}

}  // namespace keelo
