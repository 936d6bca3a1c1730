// tressival-make-test-model OUTPUT VARIANT [SEED]: writes a tiny generated GGUF model for tests and benchmarks.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_model.hpp"

// Checks the argument count and the variant name before writing any output, so either mistake
// exits with 2, while a failure in write_test_model exits with 1.
int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr,
                 "usage: tressival-make-test-model OUTPUT VARIANT [SEED]\n"
                 "variants: random repeat eog script penalty truncated sparse bench\n");
    return 2;
  }
  auto variant = tressival::tools::parse_test_model_variant(argv[2]);
  if (!variant) {
    std::fprintf(stderr, "tressival-make-test-model: unknown variant %s\n", argv[2]);
    return 2;
  }
  // The fixed default keeps runs without SEED repeatable; base 10 reads "010" as 10, not as octal
  // 8.
  const std::uint32_t seed = argc == 4 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 42;
  auto written = tressival::tools::write_test_model(argv[1], *variant, tressival::tools::default_vocab_path(), seed);
  if (!written) {
    std::fprintf(stderr, "tressival-make-test-model: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
