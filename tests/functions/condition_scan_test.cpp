#include <random>

#include "kernel_test_support.hpp"

namespace keelo::kernel_tests {
namespace {

using SF = SpecialFunction;

// The row scan jumps from condition to condition; its matches must be those
// of testing every condition at every row. Compared on seeded random groups
// with one to four conditions of mixed types, some of them literals.
TEST(ConditionScan, MatchesEveryRowWhereAllConditionsHold) {
  std::mt19937 random(20240917);
  for (int trial = 0; trial < 300; ++trial) {
    const std::uint64_t n = random() % 9;
    const std::uint64_t R = 1 + random() % 3;
    const std::size_t conditionCount = 1 + random() % 4;
    std::vector<std::int64_t> values(n * R);
    for (auto& v : values) v = static_cast<std::int64_t>(random() % 100) + 1;
    std::vector<std::vector<bool>> truth(conditionCount);
    std::vector<Arg> args;
    Arg valueArg{DataType::i64, std::vector<unsigned char>(values.size() * 8), values.size(), n};
    if (!values.empty()) std::memcpy(valueArg.bytes.data(), values.data(), values.size() * 8);
    args.push_back(valueArg);
    for (std::size_t c = 0; c < conditionCount; ++c) {
      if (random() % 5 == 0) {  // a literal, true for every row or for none
        const bool t = random() % 4 != 0;
        truth[c].assign(n * R, t);
        args.push_back(col<double>({t ? -2.5 : -0.0}));
        continue;
      }
      for (std::uint64_t p = 0; p < n * R; ++p) truth[c].push_back(random() % 3 != 0);
      Arg arg = c % 2 == 0 ? Arg{DataType::boolean, std::vector<unsigned char>(n * R), n * R, n}
                           : Arg{DataType::i32, std::vector<unsigned char>(n * R * 4), n * R, n};
      for (std::uint64_t p = 0; p < n * R; ++p) {
        if (c % 2 == 0) {
          arg.bytes[p] = truth[c][p] ? 1 : 0;
        } else {
          const std::int32_t v = truth[c][p] ? -7 : 0;
          std::memcpy(arg.bytes.data() + p * 4, &v, 4);
        }
      }
      args.push_back(arg);
    }
    Outcome found = call(SF::lookup, DataType::i64, R, args);
    Outcome sums = call(SF::sumifs, DataType::i64, R, args);
    ASSERT_EQ(found.fault, KernelFault::none);
    ASSERT_EQ(sums.fault, KernelFault::none);
    for (std::uint64_t e = 0; e < R; ++e) {
      std::int64_t first = 0;
      std::int64_t total = 0;
      for (std::uint64_t j = n; j-- > 0;) {
        bool all = true;
        for (std::size_t c = 0; c < conditionCount; ++c) all = all && truth[c][e * n + j];
        if (all) {
          first = values[e * n + j];
          total += values[e * n + j];
        }
      }
      ASSERT_EQ(found.at<std::int64_t>(e), first) << "trial " << trial << " e " << e;
      ASSERT_EQ(sums.at<std::int64_t>(e), total) << "trial " << trial << " e " << e;
    }
  }
}

}  // namespace
}  // namespace keelo::kernel_tests
