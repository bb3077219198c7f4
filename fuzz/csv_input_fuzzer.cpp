// libFuzzer entry: arbitrary bytes as the CSV file of an input.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "csv_input_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)keelo::fuzz::runCsvInput(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
