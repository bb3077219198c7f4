// libFuzzer entry: arbitrary bytes as the text of a module.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "module_text_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)keelo::fuzz::runModuleText(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
