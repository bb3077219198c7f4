// generate_model <seed> <dir>: writes the module the generator makes for a
// seed as <dir>/m.morl, with its CSV inputs beside it; <dir> is made when
// missing.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "model_files.hpp"
#include "module_generator.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: generate_model <seed> <dir>\n");
    return 2;
  }
  const std::string_view seedText = argv[1];
  std::uint64_t seed = 0;
  const auto [end, ec] = std::from_chars(seedText.data(), seedText.data() + seedText.size(), seed);
  if (ec != std::errc{} || end != seedText.data() + seedText.size()) {
    std::fprintf(stderr,
                 "generate_model: the seed must be a number from 0 to 18446744073709551615, got '%s'\n",
                 argv[1]);
    return 2;
  }
  keelo::fuzz::SeededChoices choices(seed);
  if (!keelo::fuzz::writeModel(keelo::fuzz::generateModel(choices), argv[2])) {
    std::fprintf(stderr, "generate_model: cannot write the model into '%s'\n", argv[2]);
    return 1;
  }
  return 0;
}
