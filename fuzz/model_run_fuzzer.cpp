// libFuzzer entry: arbitrary bytes as the policies file of a fixed model.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model_run_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)keelo::fuzz::runModelOverCsv(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
