/*
 * Logs checkNoNulByte's refusal out of line, so its header needs no logger include.
 */
#include "lang/whole_text.hpp"

#include "log/logger.hpp"

namespace keelo {

void logNulByte(std::string_view subject, const Token& token) {
  logError("{} at line {}:{} holds a NUL byte, which would cut it short.", subject, token.line, token.column);
}

}  // namespace keelo
