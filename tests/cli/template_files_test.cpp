// The built-in example model: the embedded files, their form, and data that
// satisfies every lookup the module makes.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/template_command.hpp"
#include "support/run_keelo.hpp"

namespace keelo {
namespace {

using Row = std::vector<std::string>;

// Returns a view into the matching built-in file. An unknown name records a failure without ending
// the test and gives an empty view; lines() turns that into an empty vector, and table() then
// throws at all.at(0) instead of indexing past the end.
std::string_view embedded(std::string_view name) {
  for (const TemplateFile& file : fdaStatAg33Files()) {
    if (file.name == name) return file.content;
  }
  ADD_FAILURE() << "no template file " << name;
  return {};
}

// Cuts at each CR LF pair and drops the pair. A pair at the very end adds no empty last line, and
// a last line without its pair is still returned. A lone CR or LF stays inside its line.
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(0, end));
    // Without a closing pair, end + 2 would go past the view, which remove_prefix does not allow;
    // the minimum empties the view and ends the loop.
    text.remove_prefix(std::min(text.size(), end + 2));
  }
  return out;
}

// Splits at every comma with no notion of quotes, which holds because CsvHeaderRowsAndRowCounts
// refuses files that contain any. Empty cells are kept: "a,,b" gives three cells, and an empty
// line gives one empty cell.
Row fields(std::string_view line) {
  Row out;
  for (;;) {
    std::size_t comma = line.find(',');
    out.emplace_back(line.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    line.remove_prefix(comma + 1);
  }
}

// A CSV file as header name -> cell, one map per data row.
std::vector<std::map<std::string, std::string>> table(std::string_view name) {
  std::vector<std::string> all = lines(embedded(name));
  Row header = fields(all.at(0));
  std::vector<std::map<std::string, std::string>> rows;
  for (std::size_t i = 1; i < all.size(); ++i) {
    Row cells = fields(all[i]);
    EXPECT_EQ(cells.size(), header.size()) << name << " line " << i + 1;
    std::map<std::string, std::string> row;
    // Stops at the shorter of the two, so a short row lacks its last columns and a later at() on
    // one of them throws.
    for (std::size_t k = 0; k < header.size() && k < cells.size(); ++k) row[header[k]] = cells[k];
    rows.push_back(std::move(row));
  }
  return rows;
}

// Compares the embedded bytes with the files under the source directory, so an embedded copy that
// has fallen behind its source fails here.
TEST(TemplateFiles, EmbeddedInWritingOrderAsStoredInTheSourceTree) {
  const std::vector<std::string> names = {"fda_stat_ag33.morl",
                                          "extract.csv",
                                          "non_elect_decrement_rates.csv",
                                          "plan_code_values.csv",
                                          "stat_discount_rates.csv",
                                          "surrender_charge_schedule.csv"};
  auto files = fdaStatAg33Files();
  ASSERT_EQ(files.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(files[i].name, names[i]);
    std::string source =
        test::readFile(std::string(KEELO_SOURCE_DIR) + "/src/cli/templates/fda_stat_ag33/" + names[i]);
    EXPECT_EQ(files[i].content, source) << names[i];
  }
}

TEST(TemplateFiles, PlainAsciiWithCrLfOnEveryLine) {
  for (const TemplateFile& file : fdaStatAg33Files()) {
    SCOPED_TRACE(std::string(file.name));
    std::string_view text = file.content;
    // Fatal, because the loop relies on it: with an LF as the last byte, a CR has a byte after it
    // to look at.
    ASSERT_TRUE(text.ends_with("\r\n"));
    for (std::size_t i = 0; i < text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      ASSERT_TRUE(c == '\t' || c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7f)) << "byte " << i;
      if (c == '\r') {
        ASSERT_EQ(text.at(i + 1), '\n') << "byte " << i;
      }
      if (c == '\n') {
        ASSERT_EQ(text.at(i - 1), '\r') << "byte " << i;
      }
    }
  }
}

TEST(TemplateFiles, CsvHeaderRowsAndRowCounts) {
  struct Case {
    const char* name;
    const char* header;
    std::size_t rows;
  };
  const Case cases[] = {
      {"extract.csv",
       "Plancode,Policy ID,Iss Age,Iss Day,Iss Month,Iss Year,Sex,Current Guarantee Fund 1 Value,"
       "Fund Value At Policy Year Start,Bonus Interest Rate,Guarantee Duration,Company,"
       "Minimum Guaranteed Rate,Current Rate",
       2},
      {"non_elect_decrement_rates.csv",
       "attained_age,annual_mort_rate_m,annual_mort_rate_f,annual_disability_rate,m_nh_rate_per_100,"
       "f_nh_rate_per_100,m_nh_cont_rate_60day,f_nh_cont_rate_60day",
       121},
      {"plan_code_values.csv",
       "Plan Code,Gtd Period Init,Gtd Period Subs,Window Month,Yr2+ Guarantees,Has MVA,SC Header,"
       "Maturity Age,Full Surrender after SC,CSV Rate Key,DB Rate Key,Az Rate Key",
       22},
      {"stat_discount_rates.csv",
       "Issue_Year,Cash_Settlements,Guarantees,Guar_Duration,Guar_Duration_Lower,Guar_Duration_Upper,"
       "Type,Key,Rate_%",
       1013},
      {"surrender_charge_schedule.csv", "policy_year,surr_charge_percent", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> all = lines(embedded(c.name));
    // Guards all[0] and the subtraction below, which would wrap around for an empty vector.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0], c.header);
    EXPECT_EQ(all.size() - 1, c.rows);
    // No blank lines; nothing quoted; booleans written True and False.
    for (const std::string& line : all) {
      EXPECT_FALSE(line.empty());
      EXPECT_EQ(line.find('"'), std::string::npos) << line;
      for (const std::string& cell : fields(line)) {
        // The spelling matters because DiscountRatesCoverEveryLookup compares cells with "True"
        // and "False" exactly.
        EXPECT_TRUE(cell != "TRUE" && cell != "true" && cell != "FALSE" && cell != "false") << line;
      }
    }
  }
}

// Valuation date of the module: 2024-09-30.
bool issuedBeforeValuation(int year, int month, int day) {
  // The valuation day itself does not count: 2024-09-29 passes, 2024-09-30 fails.
  return year < 2024 || (year == 2024 && (month < 9 || (month == 9 && day < 30)));
}

TEST(TemplateFiles, ExtractPoliciesAreValidForTheModule) {
  auto policies = table("extract.csv");
  auto plans = table("plan_code_values.csv");
  ASSERT_EQ(policies.size(), 2u);
  EXPECT_EQ(policies[0].at("Policy ID").front(), '0');
  std::set<std::string> codes;
  for (const auto& plan : plans) codes.insert(plan.at("Plan Code"));
  // The set drops repeats, so equal sizes mean that a policy's Plancode can match one plan row at
  // most.
  EXPECT_EQ(codes.size(), plans.size()) << "plan codes are unique";
  for (const auto& p : policies) {
    SCOPED_TRACE(p.at("Policy ID"));
    EXPECT_EQ(p.at("Bonus Interest Rate"), "");
    EXPECT_TRUE(codes.contains(p.at("Plancode")));
    EXPECT_TRUE(p.at("Sex") == "M" || p.at("Sex") == "F");
    EXPECT_TRUE(issuedBeforeValuation(std::stoi(p.at("Iss Year")), std::stoi(p.at("Iss Month")),
                                      std::stoi(p.at("Iss Day"))));
    for (const char* money : {"Current Guarantee Fund 1 Value", "Fund Value At Policy Year Start"}) {
      EXPECT_EQ(p.at(money).find_first_not_of("0123456789"), std::string::npos) << money;
    }
  }
}

// For each policy's issue year: one type A and one type B rate (cash
// settlements, no guarantees) for durations from below 0 to at least 5, and
// one type A rate for every guarantee duration m the annuitization lookup
// asks for (lower < m <= upper).
TEST(TemplateFiles, DiscountRatesCoverEveryLookup) {
  auto rates = table("stat_discount_rates.csv");
  std::set<int> years;
  for (const auto& r : rates) {
    years.insert(std::stoi(r.at("Issue_Year")));
    // The key joins five columns with underscores and writes the booleans in upper case. Issue
    // year 2000, cash settlements True, guarantees False and type A give 2000_TRUE_FALSE_, then
    // the Guar_Duration text as it stands, then _A.
    std::string key = r.at("Issue_Year") + "_" + (r.at("Cash_Settlements") == "True" ? "TRUE" : "FALSE") +
                      "_" + (r.at("Guarantees") == "True" ? "TRUE" : "FALSE") + "_" + r.at("Guar_Duration") +
                      "_" + r.at("Type");
    EXPECT_EQ(r.at("Key"), key);
    EXPECT_TRUE(r.at("Type") == "A" || r.at("Type") == "B" || r.at("Type") == "C");
    EXPECT_GT(std::stod(r.at("Rate_%")), 0.0);
  }
  // The set holds each year once, so span and size agree only without gaps: 2000, 2001 and 2003
  // span 4 years but are 3 entries.
  EXPECT_EQ(*years.rbegin() - *years.begin() + 1, static_cast<int>(years.size())) << "consecutive years";

  // Counts the matching rows instead of stopping at the first, so the comparison with 1 catches a
  // gap (0) as well as overlapping bands (2 or more). The caller supplies the test on the band's
  // lower and upper bounds.
  auto matches = [&](int year, const std::string& type, auto bandMatches) {
    int n = 0;
    for (const auto& r : rates) {
      if (std::stoi(r.at("Issue_Year")) == year && r.at("Cash_Settlements") == "True" &&
          r.at("Guarantees") == "False" && r.at("Type") == type &&
          bandMatches(std::stoi(r.at("Guar_Duration_Lower")), std::stoi(r.at("Guar_Duration_Upper")))) {
        ++n;
      }
    }
    return n;
  };
  for (const auto& p : table("extract.csv")) {
    int year = std::stoi(p.at("Iss Year"));
    int guaranteed = std::stoi(p.at("Guarantee Duration"));
    SCOPED_TRACE(year);
    for (const char* type : {"A", "B"}) {
      EXPECT_EQ(matches(year, type, [](int lo, int hi) { return lo < 0 && hi >= 5; }), 1) << type;
    }
    for (int policyYear = 1; policyYear <= 21; ++policyYear) {
      // The guarantee sets a floor: with a guarantee of 5, policy years 1 to 5 all ask for 5, and
      // years 6 to 21 ask for themselves.
      int m = std::max(policyYear, guaranteed);
      // The lower bound is outside the band and the upper inside, so of two bands 5 to 10 and 10
      // to 20 only the first matches m = 10.
      EXPECT_EQ(matches(year, "A", [m](int lo, int hi) { return lo < m && m <= hi; }), 1) << m;
    }
  }
}

TEST(TemplateFiles, DecrementRatesByAgeRiseWithAge) {
  auto rates = table("non_elect_decrement_rates.csv");
  ASSERT_EQ(rates.size(), 121u);
  // Starting from 0 makes the first comparison refuse a negative rate, so together with the limit
  // of 1.0 the rates stay between 0 and 1. Equal rates at neighbouring ages pass.
  double previousM = 0, previousF = 0;
  for (std::size_t age = 0; age < rates.size(); ++age) {
    SCOPED_TRACE(age);
    // Row number and age must agree, so the 121 rows run from age 0 to 120 without a gap.
    EXPECT_EQ(rates[age].at("attained_age"), std::to_string(age));
    double m = std::stod(rates[age].at("annual_mort_rate_m"));
    double f = std::stod(rates[age].at("annual_mort_rate_f"));
    EXPECT_GE(m, previousM);
    EXPECT_GE(f, previousF);
    EXPECT_LE(m, 1.0);
    EXPECT_LE(f, 1.0);
    previousM = m;
    previousF = f;
  }
}

TEST(TemplateFiles, SurrenderScheduleMatchesTheModulesLiteral) {
  auto schedule = table("surrender_charge_schedule.csv");
  // The same numbers stand in the surr_charge_percent line that ModuleHoldsTheFixedLines looks
  // for, so a new schedule touches both tests. Cells are compared as text: "8.0" would not match.
  const std::vector<std::string> percents = {"8", "8", "8", "7", "6", "5", "4", "3", "2", "1", "0"};
  ASSERT_EQ(schedule.size(), percents.size());
  for (std::size_t i = 0; i < percents.size(); ++i) {
    EXPECT_EQ(schedule[i].at("policy_year"), std::to_string(i));
    EXPECT_EQ(schedule[i].at("surr_charge_percent"), percents[i]);
  }
}

TEST(TemplateFiles, ModuleHoldsTheFixedLines) {
  std::set<std::string> moduleLines;
  for (const std::string& line : lines(embedded("fda_stat_ag33.morl"))) {
    // Only indentation is removed; spacing inside a line and anything at its end must match the
    // literals exactly. The set keeps neither order nor repeats, so the test shows only that each
    // line occurs somewhere.
    std::size_t start = line.find_first_not_of(" \t");
    moduleLines.insert(start == std::string::npos ? "" : line.substr(start));
  }
  for (const char* line : {
           "surr_charge_percent<int>: [8, 8, 8, 7, 6, 5, 4, 3, 2, 1, 0];",
           "val_date <date>: $date(2024, 9, 30);",
           "policy_month_fraction <float>: $days360(self.issue_date[t], values.val_date[0]) / 30.0;",
           "policy_year_at_val <int>: $ceiling(self.policy_month_at_val[t] / 12);",
           "lives_bom <float>: $if( t == 0 , 1, self.lives_eom[$max(t-1,0)] * self.isnt_matured[t]);",
           "capped_policy_year_by_pol <int>: $min(20, self.policy_year[t] - 1);",
           "policy_month <int> : carvm.time.policy_month[t, t2];",
           "av_halfway <float>: self.av_for_interest[t] * (self.crediting_factor[t] ^ ( 1/2 ));",
           "free_wd_taken <float>: t1 * self.free_wd_amount[t] * carvm.time.is_end_of_policy_year[t, t2];",
           "csv_eom <float>: $max(self.rop_amount[t], self.av_eom[t] - self.surr_charge[t]);",
           "max_pv_no_wd <float>: $max_range(carvm.wd_paths.projection.pv_benefit[:, 0, t]);",
           "carvm_reserve <float>: $max(self.max_pv_no_wd[t], self.max_pv_free_wd[t]);",
           "audit: true; // set true for audit file",
           "write_all_vtables: false; // set true to output vtables",
       }) {
    EXPECT_TRUE(moduleLines.contains(line)) << line;
  }
  // The vtable sources of carvm and wd_paths sit on tab-indented lines.
  std::string text(embedded("fda_stat_ag33.morl"));
  // Searched in the raw text, since moduleLines has lost the indentation: one tab, then the source
  // line, with CR LF on both sides.
  for (const char* source : {"py_assumptions_by_pol", "time", "wd_paths", "projection"}) {
    EXPECT_NE(text.find(std::string("\r\n\tsource: ") + source + ";\r\n"), std::string::npos) << source;
  }
}

}  // namespace
}  // namespace keelo
