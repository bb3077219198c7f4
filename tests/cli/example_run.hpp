#pragma once
// Runs the built-in example model fda_stat_ag33 with the built binary and
// reads back the CSV tables that the run writes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_keelo.hpp"

namespace keelo::test::example {

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

inline std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  for (;;) {
    auto comma = line.find(',', start);
    out.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// A CSV table as keelo writes it: a header of names, then one line per row,
// nothing quoted.
struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;

  // The cells of the named column, top to bottom; fails the test when the
  // header lacks the name.
  std::vector<std::string> column(const std::string& name) const {
    std::vector<std::string> cells;
    for (std::size_t c = 0; c < header.size(); ++c) {
      if (header[c] != name) continue;
      for (const auto& row : rows) cells.push_back(c < row.size() ? row[c] : std::string("<missing>"));
      return cells;
    }
    ADD_FAILURE() << "no column " << name;
    return cells;
  }
};

inline CsvTable readCsvTable(const std::string& path) {
  CsvTable table;
  std::vector<std::string> lines = splitLines(readFile(path));
  if (lines.empty()) {
    ADD_FAILURE() << "empty or missing " << path;
    return table;
  }
  table.header = splitFields(lines[0]);
  for (std::size_t i = 1; i < lines.size(); ++i) table.rows.push_back(splitFields(lines[i]));
  return table;
}

// The one file in `dir` whose name ends in ".<table>.csv".
inline std::string tableFile(const std::string& dir, const std::string& table) {
  const std::string suffix = "." + table + ".csv";
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() > suffix.size() && name.ends_with(suffix)) found.push_back(entry.path().string());
  }
  if (found.size() != 1) {
    ADD_FAILURE() << found.size() << " files named *" << suffix << " in " << dir;
    return dir + "/missing" + suffix;
  }
  return found[0];
}

// A decimal as keelo writes a float: digits, an optional point and sign, or
// nan/inf. Anything else is not a number.
inline bool parseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

inline bool isFiniteNumber(const std::string& text) {
  double v = 0;
  return parseNumber(text, v) && std::isfinite(v);
}

// Writes the template into `dir` (as dir/fda_stat_ag33) and returns the
// path of its module relative to `dir`.
inline std::string writeTemplate(const TempDir& dir) {
  RunResult r = runKeelo({"template", "fda_stat_ag33"}, dir.path());
  EXPECT_EQ(r.exitStatus, 0) << r.standardError;
  return "fda_stat_ag33/fda_stat_ag33.morl";
}

// Runs the module at `model` (relative to `dir`) from `dir` under the time
// zone `zone`, writing CSV tables into dir/<outDir>.
inline RunResult runModel(const TempDir& dir, const std::string& model, const std::string& zone,
                          const std::string& outDir = "out") {
  KeeloRun run;
  run.args = {"run", model, "--out-ft", "csv", "--out-dir", outDir};
  run.workingDirectory = dir.path();
  run.env["TZ"] = zone;
  return runKeelo(run);
}

// Messages of a run that start with "error:" or "warning:".
inline std::vector<std::string> faults(const RunResult& r) {
  std::vector<std::string> out;
  for (const std::string& line : splitLines(r.standardError)) {
    if (line.starts_with("error:") || line.starts_with("warning:")) out.push_back(line);
  }
  return out;
}

inline bool completed(const RunResult& r) {
  return r.standardError.find("Completed run") != std::string::npos;
}

// Standard output of a shell command line; fails the test on a non-zero
// exit status.
inline std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot start: " << command;
    return out;
  }
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << command;
  return out;
}

inline std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace keelo::test::example
