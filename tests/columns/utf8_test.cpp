// UTF-8 in string cells: a cut to 256 bytes keeps whole characters, the
// check that finds the first byte that begins no well-formed character, and
// the escaped form shown to people.

#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

#include "columns/value_types.hpp"

namespace keelo {
namespace {

TEST(Utf8, AStringCellCutTo256BytesEndsAfterAWholeCharacter) {
  const std::string e = "\xC3\xA9";             // é, 2 bytes
  const std::string euro = "\xE2\x82\xAC";      // €, 3 bytes
  const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, 4 bytes
  const struct {
    std::string text;
    std::string kept;
  } cases[] = {
      {std::string(300, 'a'), std::string(256, 'a')},
      {std::string(255, 'a') + e, std::string(255, 'a')},
      {std::string(254, 'a') + e + "b", std::string(254, 'a') + e},
      {std::string(254, 'a') + euro, std::string(254, 'a')},
      {std::string(253, 'a') + euro + euro, std::string(253, 'a') + euro},
      {std::string(253, 'a') + face, std::string(253, 'a')},
      {std::string(255, 'a') + face, std::string(255, 'a')},
      {std::string(252, 'a') + face + "b", std::string(252, 'a') + face},
      // Bytes that were no character before the cut are cut where they lie.
      {std::string(255, 'a') + "\xE9\xE9", std::string(255, 'a') + "\xE9"},
      {std::string(254, 'a') + "\x80\x80\x80", std::string(254, 'a') + "\x80\x80"},
      {std::string(255, 'a') + "\xC3" + "b", std::string(255, 'a') + "\xC3"},
      {std::string(255, 'a') + "\xC0\xAF", std::string(255, 'a') + "\xC0"},  // overlong '/'
  };
  for (const auto& c : cases) {
    StringCell cell = StringCell::fromText(c.text);
    EXPECT_EQ(cell.text(), c.kept) << c.text.size() << " bytes, kept " << cell.text().size();
    EXPECT_EQ(invalidUtf8Position(c.text) == std::string::npos,
              invalidUtf8Position(cell.text()) == std::string::npos)
        << "valid text stays valid, invalid text is not mended";
  }
}

TEST(Utf8, TheFirstByteThatBeginsNoWellFormedCharacter) {
  const struct {
    std::string text;
    std::size_t position;
  } cases[] = {
      {"", std::string::npos},
      {"plain ASCII text longer than eight bytes", std::string::npos},
      {"Soci\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", std::string::npos},
      {"Soci\xE9t\xE9", 4},     // Latin-1
      {"12345678\xE9", 8},      // after a whole ASCII word
      {"\xC0\xAF", 0},          // overlong
      {"\xE0\x9F\xBF", 0},      // overlong three-byte form
      {"ab\xED\xA0\x80", 2},    // a surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"abc\xE2\x82", 3},  // cut short at the end
      {"\xE2\x82"
       "abc",
       0},          // cut short before ASCII
      {"\x80", 0},  // a lone continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(invalidUtf8Position(c.text), c.position) << escapedText(c.text);
}

TEST(Utf8, ControlBytesAndBrokenSequencesAreShownEscaped) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"\x1B[2J", "\\x1b[2J"},
      {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
      {std::string("nul\0", 4) + "\x7F", "nul\\x00\\x7f"},
      {"Soci\xE9t\xE9", "Soci\\xe9t\\xe9"},
      {"Soci\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "Soci\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapedText(c.text), c.shown);
}

}  // namespace
}  // namespace keelo
