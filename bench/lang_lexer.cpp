// Tokenising a generated module of 10,000 lines.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "lang/lexer.hpp"

namespace {

// Table blocks of ten lines each, with comments, strings, name literals,
// floats, a multi-line comment and a multi-line expression.
std::string generatedModule(int lines) {
  std::string text;
  int written = 0;
  // Stops at the first whole block that reaches `lines`, so the text may run over. For 10,000
  // lines, 910 blocks of 11 lines make 10,010, and the closing comment adds 2.
  for (int block = 0; written < lines; ++block) {
    text += fmt::format("// block {} of the generated module\r\n", block);
    text += fmt::format("table projection_{} {{\r\n", block);
    text += "  nrows: 120;\r\n";
    text += "  vtable: { source: time; name: 'Time Axis'n; }\r\n";
    text += "  columns: {\r\n";
    text += fmt::format("    policy_year <int>: t + {};  /* inline note */\r\n", block % 7);
    // Mixes number forms: leading zero, bare point in front, point at the end, and a plain
    // integer.
    text += "    \"Surr Charge\" <float>: [0.08, 0.07, .06, 5., 4];\r\n";
    text += "    val_date <date \"%Y-%m-%d\">: $date(2024, 9, 30);\r\n";
    text += "    rate: $if(self.policy_year[t1] <= 10, 0.035 * 1.25, 'n/a' != \"x\");\r\n";
    text += "  }\r\n}\r\n";
    // Must equal the number of line ends appended above; change both together.
    written += 11;
  }
  text += "/* a comment\r\n   over two lines */\r\n";
  return text;
}

// Times the free function, with no lexer kept between iterations. Read it beside the next two
// benchmarks, which time a reused lexer and the creation of a lexer on the same machine.
void BM_TokenizeWithCompile(benchmark::State& state) {
  const std::string text = generatedModule(10000);
  for (auto _ : state) {
    auto tokens = keelo::tokenize(text);
    if (!tokens) state.SkipWithError("tokenize failed");
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TokenizeWithCompile)->Unit(benchmark::kMillisecond);

void BM_TokenizeCompiled(benchmark::State& state) {
  const std::string text = generatedModule(10000);
  // Created outside the loop, so its cost stays out of the timing.
  auto lexer = keelo::Lexer::create();
  if (!lexer) {
    state.SkipWithError("patterns do not compile");
    return;
  }
  for (auto _ : state) {
    auto tokens = lexer->tokenize(text);
    if (!tokens) state.SkipWithError("tokenize failed");
    benchmark::DoNotOptimize(tokens);
  }
  // Bytes of source text, the same measure as in BM_TokenizeWithCompile, so the two rates compare
  // directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TokenizeCompiled)->Unit(benchmark::kMillisecond);

// Reports time alone, since no text is processed.
void BM_CompilePatterns(benchmark::State& state) {
  for (auto _ : state) {
    auto lexer = keelo::Lexer::create();
    benchmark::DoNotOptimize(lexer);
  }
}
BENCHMARK(BM_CompilePatterns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
