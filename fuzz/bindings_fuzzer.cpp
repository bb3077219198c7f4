// libFuzzer entry: the bytes steer the model generator, and the model runs
// under both bindings of the evaluator, which must agree.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "binding_differential.hpp"
#include "module_generator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  keelo::fuzz::ByteChoices choices(std::span<const std::uint8_t>(data, size));
  const keelo::fuzz::GeneratedModel model = keelo::fuzz::generateModel(choices);
  const keelo::fuzz::BindingComparison comparison = keelo::fuzz::compareBindings(model.module, model.files);
  if (!comparison.agree) {
    std::fprintf(stderr, "keelo fuzz: the bindings differ:\n%s\nmodule:\n%s", comparison.differences.c_str(),
                 model.module.c_str());
    std::abort();
  }
  return 0;
}
