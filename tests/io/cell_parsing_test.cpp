// CSV input cells read as values of their column's type.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "io/cell_parsing.hpp"
#include "io_test_support.hpp"
#include "platform/local_time.hpp"

namespace keelo {
namespace {

template <class T>
struct IntegerCase {
  const char* cell;
  std::optional<T> value;  // nothing: the error below
  Error error = Error::InvalidCharacter;
};

template <class T>
void checkIntegers(std::initializer_list<IntegerCase<T>> cases) {
  for (const auto& c : cases) {
    auto parsed = parseIntegerCell<T>(c.cell);
    if (c.value) {
      ASSERT_TRUE(parsed.has_value()) << "'" << c.cell << "'";
      EXPECT_EQ(*parsed, *c.value) << "'" << c.cell << "'";
    } else {
      ASSERT_FALSE(parsed.has_value()) << "'" << c.cell << "'";
      EXPECT_EQ(parsed.error(), c.error) << "'" << c.cell << "'";
    }
  }
}

TEST(CellParsing, Integers) {
  constexpr auto overflow = Error::Overflow;
  checkIntegers<std::int64_t>({
      {"-1", -1},
      {"+7", 7},
      {"1_000", 1000},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt, overflow},
      {"-9223372036854775809", std::nullopt, overflow},
      {"123456789012345678901234567890", std::nullopt, overflow},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"1__0", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"--1", std::nullopt},
      {"5\r", std::nullopt},
  });
  checkIntegers<std::int32_t>({
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"3000000000", std::nullopt, overflow},
      {"-2147483649", std::nullopt, overflow},
  });
  checkIntegers<std::uint64_t>({
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"-0", 0},
      {"18446744073709551616", std::nullopt, overflow},
      {"-3", std::nullopt, overflow},
  });
}

TEST(CellParsing, Floats) {
  struct Case {
    const char* cell;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case numbers[] = {
      {"0.028", 0.028}, {"11.25", 11.25}, {"1e3", 1000.0},   {"1E+3", 1000.0},    {"-2.5e-3", -0.0025},
      {"+1.5", 1.5},    {".5", 0.5},      {"5.", 5.0},       {"1_000.5", 1000.5}, {"0x1.8p1", 3.0},
      {"0X10", 16.0},   {"-inf", -inf},   {"Infinity", inf}, {"1e400", inf},      {"-1e400", -inf},
      {"1e-400", 0.0},  {"4e-320", 4e-320},
  };
  for (const Case& c : numbers) {
    auto parsed = parseFloatCell<double>(c.cell);
    ASSERT_TRUE(parsed.has_value()) << c.cell;
    EXPECT_EQ(*parsed, c.value) << c.cell;
  }
  for (const char* nan : {"NaN", "nan", "NAN"}) {
    auto parsed = parseFloatCell<double>(nan);
    ASSERT_TRUE(parsed.has_value()) << nan;
    EXPECT_TRUE(std::isnan(*parsed)) << nan;
  }
  for (const char* invalid : {" 1", "1 ", "abc", "1e", "e5", "--1", "+-1", "nan(1)", ".", "1.2.3", "0x", "1_",
                              "_1", "1,5", "inff", "1e5.5", "0x1p", "1d"}) {
    auto parsed = parseFloatCell<double>(invalid);
    ASSERT_FALSE(parsed.has_value()) << invalid;
    EXPECT_EQ(parsed.error(), Error::InvalidCharacter) << invalid;
  }
}

TEST(CellParsing, F32IsRoundedOnceToItsOwnPrecision) {
  EXPECT_EQ(*parseFloatCell<float>("0.1"), 0.1f);
  EXPECT_EQ(*parseFloatCell<float>("3.4028235e38"), std::numeric_limits<float>::max());
  EXPECT_EQ(*parseFloatCell<float>("1e39"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(*parseFloatCell<float>("-1e-50"), -0.0f);
}

TEST(CellParsing, Bools) {
  for (const char* yes : {"True", "TRUE", "true", "yes", "YES", "Y", "y", "1"}) EXPECT_TRUE(parseBoolCell(yes)) << yes;
  for (const char* no : {"False", "no", "0", "n", "2", " true", "true ", "yess"}) EXPECT_FALSE(parseBoolCell(no)) << no;
}

// Local midnight of 2024-01-15 in each zone, as seconds since 1970 UTC.
TEST(CellParsing, DatesAreLocalTimeOfTheirInformat) {
  struct Zone {
    const char* zone;
    std::int64_t midnight20240115;
    std::int64_t midnight20240229;
    std::int64_t midnight20240701;
  };
  const Zone zones[] = {
      {"UTC", 1705276800, 1709164800, 1719792000},
      {"Asia/Tokyo", 1705276800 - 9 * 3600, 1709164800 - 9 * 3600, 1719792000 - 9 * 3600},
      // Summer time in July: two hours east.
      {"Europe/Berlin", 1705276800 - 3600, 1709164800 - 3600, 1719792000 - 2 * 3600},
  };
  for (const Zone& zone : zones) {
    test::TimeZone tz(zone.zone);
    DateCellParser dates;
    struct Case {
      const char* cell;
      const char* informat;
      std::optional<std::int64_t> seconds;
    };
    const Case cases[] = {
        {"2024-01-15", "%Y-%m-%d", zone.midnight20240115},
        {"15/01/2024", "%d/%m/%Y", zone.midnight20240115},
        {"2024-03", "%Y-%m", zone.midnight20240229},  // day 0: the last day of February
        {"2024-07-01", "%Y-%m-%d", zone.midnight20240701},
        {"15/01/2024", "%Y-%m-%d", std::nullopt},
        {"2024-13-01", "%Y-%m-%d", std::nullopt},
        {"x", "%Y-%m-%d", std::nullopt},
    };
    for (const Case& c : cases) {
      auto parsed = dates.parse(c.cell, c.informat);
      ASSERT_TRUE(parsed.has_value());
      if (c.seconds) {
        ASSERT_TRUE(parsed->has_value()) << zone.zone << " " << c.cell;
        EXPECT_EQ(static_cast<std::int64_t>(**parsed), *c.seconds) << zone.zone << " " << c.cell;
      } else {
        EXPECT_FALSE(parsed->has_value()) << zone.zone << " " << c.cell;
      }
    }
  }
}

// The format reads the whole cell: what it leaves over (text, a time of
// day it does not read, a blank, a NUL byte) refuses the cell instead of
// being dropped, with every kind of format.
TEST(CellParsing, ADateCellIsReadWhole) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view cell;
    const char* informat;
    std::optional<std::int64_t> seconds;  // nothing: refused
  };
  const Case cases[] = {
      {"2024-01-15", "%Y-%m-%d", 1705276800},
      {"2024-01-15abc", "%Y-%m-%d", std::nullopt},
      {"2024-01-15 10:00", "%Y-%m-%d", std::nullopt},
      {"2024-01-15 ", "%Y-%m-%d", std::nullopt},
      {"2024-01-15\0abc"sv, "%Y-%m-%d", std::nullopt},
      {"2024-01-15\0"sv, "%Y-%m-%d", std::nullopt},
      {"2024-01-15 10:00", "%Y-%m-%d %H:%M", 1705312800},
      // A blank in the format reads any run of blanks, none included.
      {"2024-01-15  ", "%Y-%m-%d ", 1705276800},
      {"1699164000", "%s", 1699164000},
      {"1699164000x", "%s", std::nullopt},
      {"1699164000\0"sv, "%s", std::nullopt},
      {"1699164000 -0500x", "%s %z", std::nullopt},
      {"2024-06-01T12:00:00+0900", "%Y-%m-%dT%H:%M:%S%z", 1717210800},
      {"2024-06-01T12:00:00+0900 ", "%Y-%m-%dT%H:%M:%S%z", std::nullopt},
  };
  test::TimeZone tz("UTC");
  DateCellParser dates;
  for (const Case& c : cases) {
    auto parsed = dates.parse(c.cell, c.informat);
    ASSERT_TRUE(parsed.has_value());
    const std::optional<std::int64_t> instant =
        *parsed ? std::optional<std::int64_t>(static_cast<std::int64_t>(**parsed)) : std::nullopt;
    EXPECT_EQ(instant, c.seconds) << "'" << c.informat << "' " << testing::PrintToString(std::string(c.cell));
  }
}

// strptime checks each field on its own; a day past the end of its month
// or a 60th second must not become another day. Valid dates keep their
// conversion, also where local midnight does not exist (Sao Paulo's summer
// time began at 00:00 on 2018-11-04, so that day starts at 01:00).
TEST(CellParsing, DatesThatDoNotExistAreRefusedInEveryInformatAndZone) {
  struct Case {
    const char* cell;
    const char* informat;
  };
  const Case refused[] = {
      {"2024-02-30", "%Y-%m-%d"},
      {"2023-02-29", "%Y-%m-%d"},
      {"1900-02-29", "%Y-%m-%d"},
      {"2024-04-31", "%Y-%m-%d"},
      {"2024-13-01", "%Y-%m-%d"},
      {"2024-01-00", "%Y-%m-%d"},
      {"2024-02-30", "%F"},
      {"30/02/2024", "%d/%m/%Y"},
      {"02/30/2024", "%m/%d/%Y"},
      {"20230229", "%Y%m%d"},
      {"Feb 30 2024 01:00 PM", "%b %d %Y %I:%M %p"},
      {"2023-366", "%Y-%j"},
      {"2024-01-15T24:00:00", "%Y-%m-%dT%H:%M:%S"},
      {"2024-01-15T23:60:00", "%Y-%m-%dT%H:%M:%S"},
      {"2024-01-15T23:59:60", "%Y-%m-%dT%H:%M:%S"},
      {"2024-01-15T23:59:61", "%Y-%m-%dT%H:%M:%S"},
      {"2024-13", "%Y-%m"},
  };
  const Case accepted[] = {
      {"2024-02-29", "%Y-%m-%d"},
      {"2000-02-29", "%Y-%m-%d"},
      {"2018-11-04", "%Y-%m-%d"},
      {"31/12/2023", "%d/%m/%Y"},
      {"2024-366", "%Y-%j"},
      {"Feb 29 2024 11:59 PM", "%b %d %Y %I:%M %p"},
      {"2024-01-15T23:59:59", "%Y-%m-%dT%H:%M:%S"},
      {"2024-03", "%Y-%m"},
  };
  for (const char* zone : {"UTC", "Asia/Tokyo", "America/Sao_Paulo"}) {
    test::TimeZone tz(zone);
    DateCellParser dates;
    for (const Case& c : refused) {
      auto parsed = dates.parse(c.cell, c.informat);
      ASSERT_TRUE(parsed.has_value());
      EXPECT_FALSE(parsed->has_value()) << zone << " " << c.cell << " " << c.informat;
    }
    for (const Case& c : accepted) {
      std::tm fields{};
      ASSERT_NE(::strptime(c.cell, c.informat, &fields), nullptr) << c.cell;
      auto parsed = dates.parse(c.cell, c.informat);
      ASSERT_TRUE(parsed.has_value());
      ASSERT_TRUE(parsed->has_value()) << zone << " " << c.cell << " " << c.informat;
      EXPECT_EQ(static_cast<std::int64_t>(**parsed), platform::firstInstantOfLocalTime(fields))
          << zone << " " << c.cell;
    }
  }
  test::TimeZone saoPaulo("America/Sao_Paulo");
  DateCellParser dates;
  EXPECT_EQ(static_cast<std::int64_t>(**dates.parse("2018-11-04", "%Y-%m-%d")), 1541300400);  // 01:00 local
}

// Where the clock goes back, a wall time happens twice; the cell before
// leaves the C library's mktime guessing the later offset.
TEST(CellParsing, ADateTimeThatHappensTwiceIsItsEarlierInstant) {
  struct Case {
    const char* zone;
    const char* before;
    const char* cell;
    std::int64_t instant;
  };
  const Case cases[] = {
      {"America/New_York", "2024-12-01 12:00", "2024-11-03 01:30", 1730611800},  // 01:30 EDT
      {"Europe/Berlin", "2024-12-01 12:00", "2024-10-27 02:30", 1729989000},     // 02:30 CEST
      {"Australia/Sydney", "2024-07-01 12:00", "2024-04-07 02:30", 1712417400},  // 02:30 AEDT
  };
  for (const Case& c : cases) {
    test::TimeZone tz(c.zone);
    DateCellParser dates;
    ASSERT_TRUE(dates.parse(c.before, "%Y-%m-%d %H:%M").has_value());
    auto parsed = dates.parse(c.cell, "%Y-%m-%d %H:%M");
    ASSERT_TRUE(parsed.has_value());
    ASSERT_TRUE(parsed->has_value()) << c.zone;
    EXPECT_EQ(static_cast<std::int64_t>(**parsed), c.instant) << c.zone;
  }
}

// A format with %s or %z states its cell's instant, in every zone: the
// seconds of %s across the hour New York and Berlin repeat, and a wall time
// less the offset of %z; any other format still reads a local wall time.
TEST(CellParsing, FormatsThatStateTheInstantReadIt) {
  struct Case {
    const char* informat;
    std::vector<const char*> cells;
    const char* zone;
    std::vector<std::optional<std::int64_t>> instants;  // nothing: refused
  };
  constexpr const char* kOffsetTime = "%Y-%m-%dT%H:%M:%S%z";
  const std::vector<const char*> offsetCells = {"2024-06-01T12:00:00+0900", "2024-11-03T01:30:00-0500",
                                                "2024-11-03T01:30:00-0400", "2024-11-03T01:30:00+0000",
                                                "2024-11-03T01:30:00-05:00", "2024-11-03T01:30:00Z",
                                                "2024-06-01T12:00:00+09"};
  const std::vector<std::optional<std::int64_t>> offsetInstants = {1717210800, 1730615400, 1730611800, 1730597400,
                                                                   1730615400, 1730597400, 1717210800};
  const Case cases[] = {
      // 01:00 EDT, then 01:00 and 01:30 EST.
      {"%s", {"1699160400", "1699164000", "1699165800"}, "America/New_York", {1699160400, 1699164000, 1699165800}},
      {"%s", {"1729990800", "1729987200"}, "Europe/Berlin", {1729990800, 1729987200}},  // 02:00 CET, CEST
      {"%s", {"1699164000", "0"}, "Asia/Tokyo", {1699164000, 0}},
      {kOffsetTime, offsetCells, "America/New_York", offsetInstants},
      {kOffsetTime, offsetCells, "Asia/Tokyo", offsetInstants},
      // A day of a %z format is its midnight at that offset.
      {"%Y-%m-%d%z", {"2024-06-01+0900", "2024-06-01-0400"}, "Asia/Tokyo", {1717167600, 1717214400}},
      // The other fields of a %s format only have to match: the offset of
      // "1699164000 -0500" (as git writes dates) does not move the instant.
      {"%s %z", {"1699164000 -0500", "1699164000 +0900", "1699164000 x"}, "America/New_York",
       {1699164000, 1699164000, std::nullopt}},
      {"%Y-%m-%d %s", {"1999-01-01 1699164000", "1999-01-01 x"}, "Asia/Tokyo", {1699164000, std::nullopt}},
      {"@%s%%", {"@1699165800%", "@1699165800"}, "America/New_York", {1699165800, std::nullopt}},
      // Digits only; seconds that wrap past 64 bits (2^64 + 1699160400), or
      // that the C library cannot break down, are refused.
      {"%s", {"-5", " 5", "18446744075408712016", "99999999999999999"}, "America/New_York",
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {kOffsetTime, {"2024-11-03T01:30:00+9", "2024-11-03T01:30:00+0960", "2024-02-30T01:30:00+0900"},
       "Asia/Tokyo", {std::nullopt, std::nullopt, std::nullopt}},
      // A local time in the repeated hour is still its earlier instant,
      // whatever format came before.
      {"%Y-%m-%d %H:%M:%S", {"2023-11-05 01:00:00", "2023-11-05 01:30:00"}, "America/New_York",
       {1699160400, 1699162200}},
  };
  for (const Case& c : cases) {
    test::TimeZone tz(c.zone);
    DateCellParser dates;
    ASSERT_TRUE(dates.parse("2024-12-01T12:00:00+0100", kOffsetTime).has_value());
    ASSERT_EQ(c.cells.size(), c.instants.size()) << c.informat;
    for (std::size_t i = 0; i < c.cells.size(); ++i) {
      auto parsed = dates.parse(c.cells[i], c.informat);
      ASSERT_TRUE(parsed.has_value());
      const std::optional<std::int64_t> instant =
          *parsed ? std::optional<std::int64_t>(static_cast<std::int64_t>(**parsed)) : std::nullopt;
      EXPECT_EQ(instant, c.instants[i]) << c.zone << " '" << c.informat << "' " << c.cells[i];
    }
  }
}

// Every day from 1970 to 2035, each twice, in random order: each cell is
// the instant of its day converted apart from any other, as $date converts
// it. Azores and Amman (east of UTC) repeat midnight on some of these days.
TEST(CellParsing, EveryDayReadsAsItsFirstInstantWhateverCameBefore) {
  constexpr std::int64_t kDays = 24106;  // 1970-01-01 to 2035-12-31
  for (const char* zone : {"Atlantic/Azores", "Asia/Amman"}) {
    test::TimeZone tz(zone);
    std::vector<std::tm> fields(kDays);
    std::vector<std::int64_t> instants(kDays);
    for (std::int64_t day = 0; day < kDays; ++day) {
      const std::time_t noon = static_cast<std::time_t>(day * 86400 + 43200);
      std::tm utc{};
      ASSERT_NE(::gmtime_r(&noon, &utc), nullptr);
      fields[day].tm_year = utc.tm_year;
      fields[day].tm_mon = utc.tm_mon;
      fields[day].tm_mday = utc.tm_mday;
      auto instant = platform::firstInstantOfLocalTime(fields[day]);
      ASSERT_TRUE(instant.has_value());
      instants[day] = *instant;
    }
    std::vector<std::int64_t> order;
    for (std::int64_t day = 0; day < kDays; ++day) order.insert(order.end(), {day, day});
    std::shuffle(order.begin(), order.end(), std::mt19937(28));
    DateCellParser dates;
    int differing = 0;
    for (std::int64_t day : order) {
      char text[16];
      ASSERT_GT(std::strftime(text, sizeof text, "%Y-%m-%d", &fields[day]), 0u);
      auto parsed = dates.parse(text, "%Y-%m-%d");
      ASSERT_TRUE(parsed.has_value());
      ASSERT_TRUE(parsed->has_value()) << zone << " " << text;
      if (static_cast<std::int64_t>(**parsed) != instants[day] && ++differing <= 5) {
        ADD_FAILURE() << zone << " " << text << ": " << static_cast<std::int64_t>(**parsed) << ", not "
                      << instants[day];
      }
    }
    EXPECT_EQ(differing, 0) << zone;
  }
}

TEST(CellParsing, ParseCellStoresAtTheRowAndKeepsZeroForEmptyCells) {
  test::TimeZone tz("UTC");
  DateCellParser dates;
  auto column = Column::create(DataType::string, {3});
  ASSERT_TRUE(column.has_value());
  std::string longCell(300, 'x');
  ASSERT_TRUE(parseCell(*column, nullptr, 0, "01234", dates).has_value());
  ASSERT_TRUE(parseCell(*column, nullptr, 1, "", dates).has_value());
  ASSERT_TRUE(parseCell(*column, nullptr, 2, longCell, dates).has_value());
  const auto& strings = column->as<StringCell>();
  EXPECT_EQ(strings[0].text(), "01234");
  EXPECT_EQ(strings[1].text(), "");
  EXPECT_EQ(strings[2].text(), std::string(256, 'x'));

  auto dateColumn = Column::create(DataType::date, {2});
  ASSERT_TRUE(dateColumn.has_value());
  ASSERT_TRUE(parseCell(*dateColumn, nullptr, 0, "2024-01-15", dates).has_value());
  auto refused = parseCell(*dateColumn, "%Y-%m-%d", 1, "15/01/2024", dates);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), Error::InvalidDateFormat);
  EXPECT_EQ(static_cast<std::int64_t>(dateColumn->as<Date>()[0]), 1705276800);
  EXPECT_EQ(static_cast<std::int64_t>(dateColumn->as<Date>()[1]), 0);

  auto numbers = Column::create(DataType::i32, {1});
  ASSERT_TRUE(numbers.has_value());
  auto tooLarge = parseCell(*numbers, nullptr, 0, "3000000000", dates);
  ASSERT_FALSE(tooLarge.has_value());
  EXPECT_EQ(tooLarge.error(), Error::Overflow);
  EXPECT_EQ(numbers->as<std::int32_t>()[0], 0);
}

}  // namespace
}  // namespace keelo
