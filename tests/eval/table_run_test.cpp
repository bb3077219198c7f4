// Runs of the built keelo binary over modules that compute tables and
// vtables: row counts, the order vtables run and are written in, what a
// column sees of its table during a step, references and their messages.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_keelo.hpp"

namespace keelo {
namespace {

struct Outcome {
  int exitStatus;
  std::string standardError;
};

class TableRun : public ::testing::Test {
 protected:
  Outcome run(const std::string& module, std::vector<std::string> extra = {}) {
    test::writeFile(dir.file("m.morl"), module);
    test::KeeloRun keelo;
    keelo.args = {"run", "m.morl", "--out-ft", "csv"};
    keelo.args.insert(keelo.args.end(), extra.begin(), extra.end());
    keelo.workingDirectory = dir.path();
    keelo.env["NO_COLOR"] = "1";
    auto result = test::runKeelo(keelo);
    return {result.exitStatus, result.standardError};
  }
  std::string csv(const std::string& table) const { return test::readFile(dir.file("m." + table + ".csv")); }
  std::string log() const { return test::readFile(dir.file("LOG -- m.txt")); }

  test::TempDir dir;
};

// T (2 rows) -> A (3 rows) -> B (4 rows): every cell of B knows its three
// coordinates, and the hypertables are written innermost first.
TEST_F(TableRun, ThreeLevelsOfVtablesComputeEveryCell) {
  auto outcome = run(
      "vtable B { nrows: 4; columns: { v <int>: t + 10*t1 + 100*t2; } }\n"
      "vtable A { nrows: 3; vtable: { source: B; } columns: { y <int>: t + 10*t1; } }\n"
      "table T { nrows: 2; vtable: { source: A; } columns: { x <int>: t; } }\n",
      {"--wav"});
  ASSERT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.standardError,
            "info: Running m.morl\n"
            "info: Writing hypertable T.A.B.\n"
            "info: Writing hypertable T.A.\n"
            "info: Writing hypertable T.\n"
            "info: Completed run of m.morl.\n");
  std::string expected = "t,t1,t2,v\n";
  for (int t2 = 0; t2 < 2; ++t2)
    for (int t1 = 0; t1 < 3; ++t1)
      for (int t = 0; t < 4; ++t) {
        expected += std::to_string(t) + "," + std::to_string(t1) + "," + std::to_string(t2) + "," +
                    std::to_string(t + 10 * t1 + 100 * t2) + "\n";
      }
  expected.pop_back();
  EXPECT_EQ(csv("T.A.B"), expected);
  EXPECT_EQ(csv("T.A"), "t,t1,y\n0,0,0\n1,0,1\n2,0,2\n0,1,10\n1,1,11\n2,1,12");
  EXPECT_EQ(csv("T"), "t,x\n0,0\n1,1");
}

TEST_F(TableRun, VtablesAreWrittenOnlyWithWriteAllVtables) {
  auto outcome = run(
      "vtable A { nrows: 2; columns: { y <float>: t1 + 0.5; } }\n"
      "table T { nrows: 1; vtable: { source: A; name: first; } vtable: { source: A; } columns: { x <int>: 1; } }\n");
  ASSERT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.standardError,
            "info: Running m.morl\ninfo: Writing hypertable T.\ninfo: Completed run of m.morl.\n");
  EXPECT_FALSE(test::exists(dir.file("m.T.first.csv")));
}

// A vtable used under two aliases runs once per reference, each into its own
// hypertable, with its own rows and its parent's rows as second axis.
TEST_F(TableRun, EachReferenceComputesItsOwnHypertable) {
  auto outcome = run(
      "vtable A { nrows: 2; columns: { y <int>: 100 * t1 + t; } }\n"
      "table T { nrows: 2; vtable: { source: A; name: first; } vtable: { source: A; } columns: { x <int>: 1; } }\n"
      "table U { nrows: 1; vtable: { source: A; } columns: { z <int>: T.first.y[1, 1] + U.A.y[0, 0]; } }\n",
      {"--wav"});
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;
  EXPECT_EQ(outcome.standardError,
            "info: Running m.morl\n"
            "info: Writing hypertable T.first.\n"
            "info: Writing hypertable T.A.\n"
            "info: Writing hypertable T.\n"
            "info: Writing hypertable U.A.\n"
            "info: Writing hypertable U.\n"
            "info: Completed run of m.morl.\n");
  EXPECT_EQ(csv("T.first"), "t,t1,y\n0,0,0\n1,0,1\n0,1,100\n1,1,101");
  EXPECT_EQ(csv("U"), "t,z\n0,101");
}

// During step t: rows before t are final; at row t the columns declared
// before are final, the column itself and later ones still zero; later rows
// are zero.
TEST_F(TableRun, AColumnSeesEarlierColumnsAndEarlierRows) {
  auto outcome = run(
      "table s { nrows: 3; columns: {\n"
      "  before <int>: self.b[t];\n"
      "  b <int>: 10 * t + 10;\n"
      "  after <int>: self.b[t];\n"
      "  itself <int>: self.itself[t] + 1;\n"
      "  previous <int>: self.b[t - t] + s.b[2];\n"
      "  flag <bool>: t > 0;\n"
      "  text <string>: \"ab\";\n"
      "} }\n");
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;
  EXPECT_EQ(csv("s"),
            "t,before,b,after,itself,previous,flag,text\n"
            "0,0,10,10,1,10,false,ab\n"
            "1,0,20,20,1,10,true,ab\n"
            "2,0,30,30,1,40,true,ab");
}

TEST_F(TableRun, RowCountsComeFromANumberOrAName) {
  auto outcome = run(
      "table a { nrows: 3; columns: { x <int>: t * t; } }\n"
      "table b { nrows: a; columns: { y <int>: a.x[t] + 1; } }\n"
      "table empty { columns: { z <int>: 1; } }\n");
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;
  EXPECT_EQ(csv("b"), "t,y\n0,1\n1,2\n2,5");
  // No step runs, and the table is still written.
  EXPECT_EQ(csv("empty"), "t,z");
}

// An input file with a header only: its ranges are empty, group functions
// give their values for no elements and a table with a row per input row
// has none.
TEST_F(TableRun, AnInputWithoutRowsGivesEmptyRanges) {
  test::writeFile(dir.file("p.csv"), "face,plan\n");
  auto outcome = run(
      "input p { columns: { face <f64>; plan <string>; } }\n"
      "table s { nrows: 1; columns: {\n"
      "  total <f64>: $sum(p.face[:]);\n"
      "  matched <f64>: $sumifs(p.face[:], p.plan[:] == \"A\", p.face[:] > 1);\n"
      "  first <f64>: $lookup(p.face[:], p.plan[:] == \"A\");\n"
      "  count <int>: $rows(p.face[:]);\n"
      "} }\n"
      "table per { nrows: p; columns: { same <f64>: $sumifs(p.face[:], p.plan[:] == p.plan[t]); } }\n",
      {"--audit"});
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;
  EXPECT_EQ(csv("s"), "t,total,matched,first,count\n0,0,0,0,0");
  EXPECT_EQ(csv("per"), "t,same");
  EXPECT_TRUE(test::exists(dir.file("m-audit.xlsx")));
}

TEST_F(TableRun, ArrayLiteralsFillEveryParentRow) {
  auto outcome = run(
      "vtable A { nrows: 3; columns: { v <int>: [10, 20, 30]; w <float>: self.v[t] / 4; } }\n"
      "table T { nrows: 2; vtable: { source: A; } columns: { x <int>: $sum(T.A.v[:, t]); } }\n",
      {"--wav"});
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;
  EXPECT_EQ(csv("T.A"), "t,t1,v,w\n0,0,10,2.5\n1,0,20,5\n2,0,30,7.5\n0,1,10,2.5\n1,1,20,5\n2,1,30,7.5");
  EXPECT_EQ(csv("T"), "t,x\n0,60\n1,60");
}

// Ranges over one, two and three axes, with an index tuple beside them.
// A vtable under a table without rows has no parent combinations: its
// literal and computed columns are stored nowhere, and the run completes.
TEST_F(TableRun, VtableUnderATableWithoutRowsStoresNothing) {
  auto outcome = run(
      "vtable V { nrows: 2; columns: { a <int>: [1, 2]; b <int>: t * 2; } }\n"
      "table T { nrows: 0; vtable: { source: V; } columns: { x <int>: 1; } }\n",
      {"--wav"});
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;
  EXPECT_EQ(csv("T.V"), "t,t1,a,b");
  EXPECT_EQ(csv("T"), "t,x");
}

TEST_F(TableRun, TableReferencesReadIndexTuplesAndRanges) {
  auto outcome = run(
      "vtable B { nrows: 2; columns: { v <int>: t + 10*t1 + 100*t2; } }\n"
      "vtable A { nrows: 3; vtable: { source: B; } columns: { y <int>: t + 10*t1; } }\n"
      "table T { nrows: 2; vtable: { source: A; } columns: { x <int>: t; } }\n"
      "table R { nrows: 2; columns: {\n"
      "  one <int>: $sum(T.x[:]);\n"
      "  two <int>: $sum(T.A.y[:, t]);\n"
      "  three <int>: $sum(T.A.B.v[:, 2, t]);\n"
      "  whole <int>: $sum(T.A.B.v[:, :, :]);\n"
      "  cell <int>: T.A.B.v[1, 2, t];\n"
      "} }\n");
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;
  // two: 0+1+2 + 30*t; three: (0+1) + 2*20 + 2*100*t; whole: the 12 cells
  EXPECT_EQ(csv("R"), "t,one,two,three,whole,cell\n0,1,3,41,726,21\n1,1,33,241,726,121");
}

TEST_F(TableRun, ReferenceOutsideItsTableStopsTheRun) {
  struct Case {
    std::string module;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"table r { nrows: 3; columns: { q <float>: t; } }\n"
       "table p { nrows: 4; columns: { x <float>: r.q[t]; } }\n",
       "Reference to 'r.q' by column p.x got out-of-bounds index '3' at  t=3."},
      {"table p { nrows: 2; columns: { x <int>: self.x[t - 1]; } }\n",
       "Self Reference to 'x' by column p.x got out-of-bounds index '-1' at  t=0."},
      {"table p { nrows: 2; columns: { x <int>: self.x[t + 0.5 * 5]; } }\n",
       "Self Reference to 'x' by column p.x got out-of-bounds index '2' at  t=0."},
  };
  for (const Case& c : cases) {
    auto outcome = run(c.module);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.standardError.find("error: " + c.message + "\n"), std::string::npos) << outcome.standardError;
    EXPECT_TRUE(outcome.standardError.ends_with("error: Got an error running m.morl: error.ReferenceOutOfBounds\n"))
        << outcome.standardError;
    EXPECT_NE(log().find("[err] " + c.message + "\n"), std::string::npos);
    EXPECT_FALSE(test::exists(dir.file("m.p.csv")));
  }
}

// An error in a nested vtable ends the table's run: neither is written, and
// no later declaration runs.
TEST_F(TableRun, AnErrorInAVtableStopsEverythingAfterIt) {
  auto outcome = run(
      "vtable A { nrows: 2; columns: { y <int>: self.y[t + 1]; } }\n"
      "table T { nrows: 1; vtable: { source: A; } columns: { x <int>: 1; } }\n"
      "table U { nrows: 1; columns: { z <int>: 1; } }\n",
      {"--wav"});
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.standardError,
            "info: Running m.morl\n"
            "error: Self Reference to 'y' by column T.A.y got out-of-bounds index '2' at  t=1.\n"
            "error: Got an error running m.morl: error.ReferenceOutOfBounds\n");
  EXPECT_FALSE(test::exists(dir.file("m.T.A.csv")));
  EXPECT_FALSE(test::exists(dir.file("m.U.csv")));
}

TEST_F(TableRun, IntegerOverflowIsReportedWithTableColumnAndStep) {
  auto outcome = run("table p { nrows: 3; columns: { x <int>: 9223372036854775807 - 1 + t; } }\n");
  EXPECT_EQ(outcome.standardError,
            "info: Running m.morl\n"
            "error: Operation '.Plus' got a result that does not fit its type in column p.x at  t=2.\n"
            "error: Got an error running m.morl: error.Overflow\n");
}

TEST_F(TableRun, StoringAValueThatDoesNotFitItsColumnIsReportedWithTheValue) {
  struct Case {
    std::string module;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"table p { nrows: 1; columns: { x <i32>: 10000000000.0; } }\n",
       "Column p.x of type .i32 got the value 10000000000, which does not fit it, at  t=0."},
      {"table p { nrows: 2; columns: { x <int>: 1.0 / t; } }\n",
       "Column p.x of type .i64 got the value inf, which does not fit it, at  t=0."},
      // In a vtable, the first parent row whose value does not fit.
      {"vtable v { nrows: 1; columns: { x <i32>: 2147483647 + t1; } }\n"
       "table p { nrows: 3; vtable: { source: v; } columns: { y <int>: 0; } }\n",
       "Column p.v.x of type .i32 got the value 2147483648, which does not fit it, at  t=0."},
  };
  for (const Case& c : cases) {
    auto outcome = run(c.module);
    EXPECT_EQ(outcome.standardError, "info: Running m.morl\nerror: " + c.message +
                                         "\nerror: Got an error running m.morl: error.Overflow\n");
  }
}

// A table whose cells cannot be counted in 64 bits, or held in memory, is
// refused naming its rows and those of the tables above it.
TEST_F(TableRun, ATableTooLargeToHoldIsRefusedWithItsRows) {
  struct Case {
    std::string module;
    std::string message;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"table p { nrows: 100000000000000; columns: { x <int>: 1; } }\n",
       "Table 'p' does not fit in memory: 100000000000000 rows.", "OutOfMemory"},
      {"table p { nrows: 4611686018427387904; columns: { x <int>: 1; } }\n",
       "Table 'p' is too large for 64-bit sizes: 4611686018427387904 rows.", "Overflow"},
      {"vtable v { nrows: 10000000000000; columns: { x <int>: 1; } }\n"
       "table p { nrows: 30; vtable: { source: v; } columns: { y <int>: 0; } }\n",
       "Table 'p.v' does not fit in memory: 10000000000000 rows for each of the 30 rows of the tables above "
       "it.",
       "OutOfMemory"},
  };
  for (const Case& c : cases) {
    auto outcome = run(c.module);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardError, "info: Running m.morl\nerror: " + c.message +
                                         "\nerror: Got an error running m.morl: error." + c.error + "\n");
  }
}

// t0 names the step as t does, in every position an index variable can take:
// values built on it change from step to step, in tables and vtables.
TEST_F(TableRun, TZeroIsTheStepWhereverItAppears) {
  auto outcome = run(
      "table pol { nrows: 3; columns: { f <int>: t * 10; } }\n"
      "vtable V { nrows: 2; columns: { y <int>: t1 * 10 + t0; } }\n"
      "table T {\n"
      "  nrows: 3;\n"
      "  vtable: { source: V; }\n"
      "  columns: {\n"
      "    a <int>: t0;\n"
      "    b <int>: t0 + 0;\n"
      "    e <int>: $max(t0, 0);\n"
      "    f <int>: $if(t0 == 0, 100, 200);\n"
      "    g <int>: pol.f[t0];\n"
      "    h <int>: self.b[t0] + self.h[t0 - (t0 > 0)];\n"
      "  }\n"
      "}\n",
      {"--wav"});
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;
  EXPECT_EQ(csv("T"), "t,a,b,e,f,g,h\n0,0,0,0,100,0,0\n1,1,1,1,200,10,1\n2,2,2,2,200,20,3");
  EXPECT_EQ(csv("T.V"), "t,t1,y\n0,0,0\n1,0,1\n0,1,10\n1,1,11\n0,2,20\n1,2,21");
}

// A reference indexed by t0 is tested at every step, not only the first.
TEST_F(TableRun, ReferenceIndexedByTZeroIsCheckedAtEveryStep) {
  auto outcome = run(
      "table rates { nrows: 2; columns: { q <float>: t + 0.5; } }\n"
      "table T { nrows: 3; columns: { r <float>: rates.q[t0]; } }\n");
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.standardError,
            "info: Running m.morl\n"
            "info: Writing hypertable rates.\n"
            "error: Reference to 'rates.q' by column T.r got out-of-bounds index '2' at  t=2.\n"
            "error: Got an error running m.morl: error.ReferenceOutOfBounds\n");
}

// Values the binder computes once, as one element, as one shared group or
// from the kept rows t and t - 1 give what a plain step-by-step reading
// gives, under several parent rows.
TEST_F(TableRun, ValuesComputedOnceOrSharedMatchThePlainReading) {
  auto outcome = run(
      "table rates { nrows: 4; columns: { key <int>: t * 10; val <float>: t + 0.5; flag <bool>: t > 1; } }\n"
      "vtable v { nrows: 3; columns: {\n"
      "  k <int>: t1 * 10;\n"
      "  found <float>: $lookup(rates.val[:], rates.key[:] == self.k[t]);\n"
      "  total <float>: $sum(rates.val[:]);\n"
      "  flags <int>: $sum(rates.flag[:] == true);\n"
      "  n <int>: $rows(rates.key[:]);\n"
      "  cond <float>: $sumifs(rates.val[:], rates.key[:] >= 10, rates.flag[:]);\n"
      "  acc <int>: self.acc[t - (t > 0)] + self.k[t] + 1;\n"
      "  later <int>: self.after[t];\n"
      "  after <int>: 7;\n"
      "  inv <float>: rates.val[t1] * 2;\n"
      "} }\n"
      "table T { nrows: 3; vtable: { source: v; } columns: { x <int>: 1; } }\n",
      {"--wav"});
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;
  std::string expected = "t,t1,k,found,total,flags,n,cond,acc,later,after,inv";
  for (int t1 = 0; t1 < 3; ++t1) {
    const int k = 10 * t1;
    const char* found[] = {"0.5", "1.5", "2.5"};
    const char* inv[] = {"1", "3", "5"};
    for (int t = 0; t < 3; ++t) {
      expected += "\n" + std::to_string(t) + "," + std::to_string(t1) + "," + std::to_string(k) + "," + found[t1] +
                  ",8,2,4,6," + std::to_string((t + 1) * (k + 1)) + ",0,7," + inv[t1];
    }
  }
  EXPECT_EQ(csv("T.v"), expected);
}

// Results that take over an operand's work column give the numbers separate
// storage would.
TEST_F(TableRun, InPlaceResultsMatchSeparateStorage) {
  auto outcome = run(
      "table p { nrows: 3; columns: {\n"
      "  a <float>: (t + 1.5) * (t + 2.5) - (t * 0.5 + 1) / 2;\n"
      "  b <float>: -(-(t + 1.5)) * (t + 2.5) - (0.5 * t + 1) / 2;\n"
      "  same <bool>: self.a[t] == self.b[t];\n"
      "} }\n");
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;
  EXPECT_EQ(csv("p"), "t,a,b,same\n0,3.25,3.25,true\n1,8,8,true\n2,14.75,14.75,true");
}

}  // namespace
}  // namespace keelo
