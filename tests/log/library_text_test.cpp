// Library error texts quoted at the end of a message: exactly one full stop.

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include "log/library_text.hpp"

namespace keelo {
namespace {

TEST(LibraryText, EndsTheMessageWithExactlyOneFullStop) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"Worksheet name is already in use.", "Failed: Worksheet name is already in use."},
      {"No such file or directory", "Failed: No such file or directory."},  // strerror's texts have none
      {"Worksheet name cannot contain invalid characters: '[ ] : * ? / \\'",
       "Failed: Worksheet name cannot contain invalid characters: '[ ] : * ? / \\'."},
      {"Error creating output xlsx file. Usually a permissions error.",
       "Failed: Error creating output xlsx file. Usually a permissions error."},  // inner full stops stay
      {"truncated...", "Failed: truncated."},
      {"", "Failed: unknown error."},
      {nullptr, "Failed: unknown error."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt::format("Failed: {}", libraryText(c.text)), c.message) << (c.text ? c.text : "(null)");
  }
}

// Every text libxlsxwriter has, whichever way each one ends.
TEST(LibraryText, EveryXlsxWriterTextEndsInOneFullStop) {
  for (int error = LXW_NO_ERROR; error <= LXW_MAX_ERRNO; ++error) {
    const std::string message = fmt::format("{}", libraryText(lxw_strerror(static_cast<lxw_error>(error))));
    EXPECT_TRUE(message.ends_with(".") && !message.ends_with("..")) << error << ": " << message;
  }
}

}  // namespace
}  // namespace keelo
