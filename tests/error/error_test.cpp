// The names the errors print under.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "error/error.hpp"

namespace keelo {
namespace {

// errorName returns the bare name, while formatting the error itself through fmt puts "error." in
// front, so the two forms are checked separately.
TEST(ErrorNames, PrintWithAndWithoutPrefix) {
  EXPECT_EQ(errorName(Error::TableNrowsIdNotDefined), "TableNrowsIdNotDefined");
  EXPECT_EQ(errorName(Error::ReferenceOutOfBounds), "ReferenceOutOfBounds");
  EXPECT_EQ(errorName(Error::OutOfMemory), "OutOfMemory");
  EXPECT_EQ(fmt::format("{}", Error::NotImplemented), "error.NotImplemented");
}

}  // namespace
}  // namespace keelo
