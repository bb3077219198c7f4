// Dates through the built keelo binary with TZ set in its environment: an
// input date, $date of its year, month and day, and $year, $month and $day
// of both name one calendar day, the one printed for it, in every zone.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_keelo.hpp"

namespace keelo {
namespace {

constexpr const char* kModule = R"(input days {
    columns: {
        day <date>;
        y <int>;
        m <int>;
        d <int>;
    }
}

// One element per day of the input: one $date call makes every row's date.
vtable per_day {
    nrows: 1;
    columns: {
        made <date>: $date(days.y[t1], days.m[t1], days.d[t1]);
        same <bool>: self.made[t] == days.day[t1];
        seconds <int>: self.made[t] - days.day[t1];
        y_made <int>: $year(self.made[t]);
        m_made <int>: $month(self.made[t]);
        d_made <int>: $day(self.made[t]);
    }
}

table check {
    nrows: days;
    vtable: {
        source: per_day;
    }
    columns: {
        made <date>: check.per_day.made[0, t];
        same <bool>: check.per_day.same[0, t];
        seconds <int>: check.per_day.seconds[0, t];
        ymd_made <int>: check.per_day.y_made[0, t] * 10000 + check.per_day.m_made[0, t] * 100 + check.per_day.d_made[0, t];
        ymd_input <int>: $year(days.day[t]) * 10000 + $month(days.day[t]) * 100 + $day(days.day[t]);
    }
}
)";

struct Day {
  int year, month, day;
  std::string text() const {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
    return buffer;
  }
  int number() const { return year * 10000 + month * 100 + day; }
};

// Year ends, a leap day, and days whose midnight a clock skips: 2018-11-04
// in Sao Paulo, 2024-03-10 in Havana, 2024-03-31 in Beirut, 2024-04-26 in
// Cairo, each with the days after it.
const std::vector<Day> kDays = {
    {1969, 12, 31}, {1970, 1, 1},  {2000, 2, 29}, {2024, 1, 1},  {2024, 12, 31}, {2018, 11, 3},
    {2018, 11, 4},  {2018, 11, 5}, {2019, 6, 1},  {2024, 3, 10}, {2024, 3, 11},  {2024, 3, 31},
    {2024, 4, 1},   {2024, 4, 26}, {2024, 4, 27}, {2024, 9, 30},
};

class DatesRun : public ::testing::TestWithParam<const char*> {};

TEST_P(DatesRun, InputDatesAndMadeDatesNameTheSameDay) {
  test::TempDir dir;
  test::writeFile(dir.file("m.morl"), kModule);
  std::string input = "day,y,m,d\n";
  std::string expected = "t,made,same,seconds,ymd_made,ymd_input\n";
  for (std::size_t t = 0; t < kDays.size(); ++t) {
    const Day& d = kDays[t];
    input += d.text() + "," + std::to_string(d.year) + "," + std::to_string(d.month) + "," +
             std::to_string(d.day) + "\n";
    expected += std::to_string(t) + "," + d.text() + ",true,0," + std::to_string(d.number()) + "," +
                std::to_string(d.number()) + "\n";
  }
  test::writeFile(dir.file("days.csv"), input);

  test::KeeloRun run;
  run.args = {"run", "m.morl", "--out-ft", "csv"};
  run.workingDirectory = dir.path();
  run.env["TZ"] = GetParam();
  test::RunResult result = test::runKeelo(run);
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_NE(result.standardError.find("info: Completed run of m.morl."), std::string::npos)
      << result.standardError;
  EXPECT_EQ(test::readFile(dir.file("m.check.csv")), expected.substr(0, expected.size() - 1));
}

INSTANTIATE_TEST_SUITE_P(Zones, DatesRun,
                         ::testing::Values("UTC", "Europe/Berlin", "Asia/Tokyo", "America/New_York",
                                           "Pacific/Kiritimati", "America/Sao_Paulo", "America/Havana",
                                           "Asia/Beirut", "Africa/Cairo"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '/') c = '_';
                           }
                           return name;
                         });

// A day whose midnight happens twice (Azores, Havana) or that the zone
// skipped (Apia, Kiritimati), read after another day: the cell is the
// instant $date gives for its day, whatever day the row before held.
constexpr const char* kInstantModule = R"(input days {
    columns: {
        day <date>;
        y <int>;
        m <int>;
        d <int>;
    }
}

table check {
    nrows: days;
    columns: {
        read <int>: days.day[t];
        made <int>: $date(days.y[t], days.m[t], days.d[t]);
        same <bool>: days.day[t] == $date(days.y[t], days.m[t], days.d[t]);
    }
}
)";

TEST(DatesRun, AnInputDateIsTheInstantOfDateWhateverTheRowBefore) {
  struct Case {
    const char* zone;
    Day before;
    Day day;
    std::int64_t instant;
  };
  const Case cases[] = {
      {"Atlantic/Azores", {2024, 1, 15}, {2024, 10, 27}, 1729987200},  // the first 00:00, UTC+0
      {"Atlantic/Azores", {2024, 7, 15}, {2024, 10, 27}, 1729987200},
      {"America/Havana", {2024, 12, 1}, {2024, 11, 3}, 1730606400},     // the first 00:00, UTC-4
      {"Pacific/Apia", {2011, 7, 1}, {2011, 12, 30}, 1325239200},       // 2011-12-31 00:00
      {"Pacific/Kiritimati", {1995, 7, 1}, {1994, 12, 31}, 788868000},  // 1995-01-01 00:00
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.zone << " " << c.day.text() << " after " << c.before.text());
    test::TempDir dir;
    test::writeFile(dir.file("m.morl"), kInstantModule);
    std::string input = "day,y,m,d\n";
    for (const Day& d : {c.before, c.day}) {
      input += d.text() + "," + std::to_string(d.year) + "," + std::to_string(d.month) + "," +
               std::to_string(d.day) + "\n";
    }
    test::writeFile(dir.file("days.csv"), input);
    test::KeeloRun run;
    run.args = {"run", "m.morl", "--out-ft", "csv"};
    run.workingDirectory = dir.path();
    run.env["TZ"] = c.zone;
    test::RunResult result = test::runKeelo(run);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const std::string csv = test::readFile(dir.file("m.check.csv"));
    const std::string instant = std::to_string(c.instant);
    const std::size_t row1 = csv.find("\n1,");
    ASSERT_NE(row1, std::string::npos) << csv;
    EXPECT_EQ(csv.substr(row1 + 1), "1," + instant + "," + instant + ",true") << csv;
  }
}

}  // namespace
}  // namespace keelo
