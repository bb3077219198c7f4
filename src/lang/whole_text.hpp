#pragma once
// Texts a module gives as values: string literals, informats, python paths
// and scripts. String cells and the C library end a text at its first NUL
// byte, so a text holding one would be read cut short without a word; it
// is refused where it is written instead.

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "error/error.hpp"
#include "lang/token.hpp"

namespace keelo {

// Logs "<subject> at line L:C holds a NUL byte, which would cut it short."
// at the token's position.
void logNulByte(std::string_view subject, const Token& token);

// TextHoldsNulByte (logged, the subject formatted from `subject` and
// `args`) when the text holds a NUL byte.
template <class... Args>
Result<void> checkNoNulByte(std::string_view text, const Token& token, fmt::format_string<Args...> subject,
                            Args&&... args) {
  if (text.find('\0') == std::string_view::npos) return {};
  logNulByte(fmt::format(subject, std::forward<Args>(args)...), token);
  return fail(Error::TextHoldsNulByte);
}

}  // namespace keelo
