#pragma once
// Random Morl modules that keelo reads and, most of the time, runs to the
// end: inputs with their CSV files, tables and vtables nested three deep,
// and typed column expressions over every operator and special function.
// The generator tracks each subexpression's type, element count and value
// bounds the way the type checker and the kernels do, so that a module
// fails only where it was made to (a module that does carries a first line
// "// fault: <error name>").

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keelo::fuzz {

// Where the generator's decisions come from.
class Choices {
 public:
  virtual ~Choices() = default;
  virtual std::uint64_t next() = 0;  // 64 random bits
  // Uniform-ish in [0, n), n >= 1; n == 1 gives 0 without drawing.
  std::uint64_t below(std::uint64_t n);
  // True with probability p/100; all-zero draws give false below 100.
  bool percent(unsigned p);
};

// Deterministic on every platform for a seed: splitmix64, and no standard
// distributions, whose results differ between standard libraries.
class SeededChoices final : public Choices {
 public:
  explicit SeededChoices(std::uint64_t seed) noexcept : state_(seed) {}
  std::uint64_t next() override;

 private:
  std::uint64_t state_;
};

// Decisions read from fuzzer bytes, 8 per next(), little-endian, zeros once
// the bytes run out, so that libFuzzer can steer the generator. All zeros
// give a small valid module.
class ByteChoices final : public Choices {
 public:
  explicit ByteChoices(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}
  std::uint64_t next() override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

struct GeneratedModel {
  std::string module;                                      // the .morl text
  std::vector<std::pair<std::string, std::string>> files;  // file name (e.g. "pol.csv") -> contents
};

GeneratedModel generateModel(Choices& choices);

// The error name a module was made to fail with, from its first line
// "// fault: <name>"; empty for a module made to run to its end.
std::string intendedFault(std::string_view module);

}  // namespace keelo::fuzz
