#include "model_run_harness.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "harness_support.hpp"
#include "platform/file.hpp"
#include "project/project.hpp"
#include "run/driver.hpp"

namespace keelo::fuzz {

namespace {

// Lookups and conditional sums over the policies and a literal table, dates
// in both input informats, a vtable per policy read back by group
// functions: every special function the language has, over whatever the
// file holds.
constexpr std::string_view kModel = R"(input policies {
    columns: {
        id <string>;
        issue <date>;
        paid <date "%d/%m/%Y">;
        age <i32>;
        face <f64>;
        rate <f32>;
        plan <string>;
        active <bool>;
        term <i64>;
    }
}

table plans {
    nrows: 3;
    columns: {
        code <string>: ["A", "B", "C"];
        factor <f32>: [0.5, 1.25, 2];
        years <i32>: [3, 10, 20];
    }
}

vtable years {
    nrows: 3;
    columns: {
        age_t <i32>: policies.age[t1] + t;
        due <date>: $date(2020 + t, $mod(policies.age[t1], 12) + 1, 1);
        value <f64>: policies.face[t1] * (1 + policies.rate[t1]) ^ t;
        cum <f64>: $if(t == 0, self.value[t], self.cum[$max(t - 1, 0)] + self.value[t]);
        left <i32>: $days360(self.due[t], policies.paid[t1]);
    }
}

table projection {
    nrows: policies;
    vtable: {
        source: years;
    }
    columns: {
        factor <f32>: $lookup(plans.factor[:], plans.code[:] == policies.plan[t]);
        years <i32>: $lookup(plans.years[:], plans.code[:] == policies.plan[t]);
        same_plan <f64>: $sumifs(policies.face[:], policies.plan[:] == policies.plan[t]);
        older <int>: $sumifs(policies.term[:], policies.age[:] > policies.age[t]);
        total <f64>: $sum(projection.years.value[:, t]);
        peak <f64>: $max_range(projection.years.cum[:, t]);
        low <i32>: $min_range(projection.years.left[:, t]);
        kept <f64>: $if(policies.active[t], self.total[t] * self.factor[t], 0);
        d360 <i32>: $days360(policies.issue[t], policies.paid[t]);
        start <date>: $date($year(policies.issue[t]), $month(policies.issue[t]), $min($day(policies.issue[t]), 28));
        remaining <i32>: self.years[t] - policies.term[t];
        band <float>: $floor(policies.age[t] / 10) * 10 + $ceiling(policies.rate[t]);
        parity <int>: $mod(policies.age[t], 2);
        flag <bool>: $or(policies.active[t], policies.face[t] > 1000);
        label <string>: $if(self.flag[t], policies.id[t], "none");
        share <f64>: policies.face[t] / self.same_plan[t];
        count <int>: $rows(policies.id[:]);
        previous <f64>: $if(t == 0, 0, self.total[$max(t - 1, 0)]);
    }
}
)";

[[noreturn]] void setupFailed(const char* what) {
  std::fprintf(stderr, "keelo fuzz: %s\n", what);
  std::abort();
}

struct ModelFiles {
  std::string directory;
  std::string modulePath;
  std::string outDir;
  std::string logPath;
};

const ModelFiles& modelFiles() {
  static const ModelFiles files = [] {
    ModelFiles made;
    made.directory = scratchDirectory() + "/model";
    made.outDir = made.directory + "/out";
    if (!platform::makePath(made.outDir)) setupFailed("cannot make the model's directories");
    made.modulePath = writeScratchFile("model/model.morl", kModel);
    made.logPath = made.outDir + "/LOG -- fuzz.txt";
    return made;
  }();
  return files;
}

Result<void> runOnce(OutputFileType outFt, bool audit) {
  const ModelFiles& files = modelFiles();
  RunOptions options;
  options.modulePath = files.modulePath;
  options.outDir = files.outDir;
  options.outName = "fuzz";
  options.outFt = outFt;
  options.audit = audit;
  options.timestamp = false;
  // The audit keeps the values of a hardcoded table.
  if (audit && !options.hardcode.add("plans")) setupFailed("cannot name the hardcoded table");
  auto project = Project::init(runContext(), std::move(options));
  if (!project) return fail(project.error());
  return executeProject(*project);
}

// Whether the bytes are UTF-8 throughout (no overlong forms, surrogates or
// code points past U+10FFFF).
bool isUtf8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char lead = byte(i);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                                                         : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
    }
    if (length == 3 && ((lead == 0xE0 && byte(i + 1) < 0xA0) || (lead == 0xED && byte(i + 1) >= 0xA0))) return false;
    if (length == 4 && ((lead == 0xF0 && byte(i + 1) < 0x90) || (lead == 0xF4 && byte(i + 1) >= 0x90))) return false;
    i += length;
  }
  return true;
}

// The run opened its log file before reading the input: a failure must have
// logged an error line there saying why (its info lines do not count).
void expectLoggedReason(const Result<void>& outcome, const char* run) {
  if (outcome || outcome.error() == Error::OutOfMemory) return;
  if (logHasError(modelFiles().logPath)) return;
  std::fprintf(stderr, "keelo fuzz: the %s run failed with error.%s and logged no error\n", run,
               std::string(errorName(outcome.error())).c_str());
  std::abort();
}

}  // namespace

Result<void> runModelOverCsv(std::string_view bytes) {
  // Dates are local: a zone east of UTC keeps local and UTC days apart.
  static const bool zoned = (::setenv("TZ", "Asia/Tokyo", 1), ::tzset(), true);
  (void)zoned;
  (void)modelFiles();  // the model's directory first
  writeScratchFile("model/policies.csv", bytes);

  Result<void> csv = runOnce(OutputFileType::csv, false);
  expectLoggedReason(csv, "CSV");
  if (!csv) return csv;
  // The same tables again: only memory may stop the workbooks now, and text
  // that is not UTF-8, which no workbook can hold.
  Result<void> workbooks = runOnce(OutputFileType::xlsx, true);
  expectLoggedReason(workbooks, "xlsx and audit");
  if (!workbooks && workbooks.error() != Error::OutOfMemory && isUtf8(bytes)) {
    std::fprintf(stderr, "keelo fuzz: the tables computed, but writing the workbooks failed with error.%s\n",
                 std::string(errorName(workbooks.error())).c_str());
    std::abort();
  }
  return workbooks;
}

}  // namespace keelo::fuzz
