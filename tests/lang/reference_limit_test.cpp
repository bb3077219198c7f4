// The allowance of hypertables for one table's vtable references: a vtable
// that uses another one twice doubles what lies below it, so a short module
// could otherwise register millions of hypertables while it is parsed.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "lang/parser.hpp"
#include "lang_test_support.hpp"

namespace keelo {
namespace {

// v0 holds a column; each v<i> uses v<i-1> twice, under the aliases a and
// b; table `top` uses v<depth> once. Registers 2^(depth+1) - 1 reference
// hypertables.
std::string doublingModule(int depth) {
  std::string text = "vtable v0 { columns: { x: 1; } }\n";
  for (int i = 1; i <= depth; ++i) {
    text += fmt::format(
        "vtable v{} {{ vtable: {{ source: v{}; name: a; }} vtable: {{ source: v{}; name: b; }} }}\n", i,
        i - 1, i - 1);
  }
  text += fmt::format("table top {{\n  columns: {{ y: 1; }}\n  vtable: {{ source: v{}; }}\n}}\n", depth);
  return text;
}

TEST(VtableReferenceAllowance, DoublingReferencesStopAtTheLimit) {
  static_assert(kMaxReferenceHypertables == 1024);
  struct Case {
    int depth;
    bool parses;
  };
  // 1023 hypertables fit; 2047 do not (and 2^41 - 1 would not finish).
  for (const Case c : {Case{9, true}, Case{10, false}, Case{40, false}}) {
    SCOPED_TRACE(c.depth);
    auto m = test::parseModule(doublingModule(c.depth));
    if (c.parses) {
      ASSERT_TRUE(m->outcome.has_value()) << m->errors;
      // The table's own hypertable, the vtables' none, the references' 1023.
      EXPECT_EQ(m->project->hypertables.size(), 1u + 1023u);
      EXPECT_TRUE(m->project->hypertables.contains("top.v9.a.b.a.b.a.b.a.b.a"));
    } else {
      ASSERT_FALSE(m->outcome.has_value());
      EXPECT_EQ(m->outcome.error(), Error::TableVtableRefTooMany);
      std::string line = fmt::format(
          "Vtable references of table 'top' need more than 1024 hypertables at line {}:3.", c.depth + 4);
      EXPECT_EQ(m->errors, test::errorLines({line}));
    }
  }
}

}  // namespace
}  // namespace keelo
