// generate_model <seed> <dir>: writes the module the generator makes for a
// seed as <dir>/m.morl, with its CSV inputs beside it; <dir> is made when
// missing.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "module_generator.hpp"

namespace {

bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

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
  const std::filesystem::path directory = argv[2];
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    std::fprintf(stderr, "generate_model: cannot make '%s': %s\n", argv[2], error.message().c_str());
    return 1;
  }

  keelo::fuzz::SeededChoices choices(seed);
  const keelo::fuzz::GeneratedModel model = keelo::fuzz::generateModel(choices);
  if (!writeFile(directory / "m.morl", model.module)) {
    std::fprintf(stderr, "generate_model: cannot write '%s'\n", (directory / "m.morl").c_str());
    return 1;
  }
  for (const auto& [name, contents] : model.files) {
    if (!writeFile(directory / name, contents)) {
      std::fprintf(stderr, "generate_model: cannot write '%s'\n", (directory / name).c_str());
      return 1;
    }
  }
  return 0;
}
