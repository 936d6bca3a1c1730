#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/record.hpp"

namespace tressival::local_ai {

// The answer of the on-device generation commands.
struct LocalGenerateResult {
  std::string text;          // stripped
  std::string model_family;  // label of the family the prompt was built for
  std::string raw;           // as generated
};
TV_RECORD(LocalGenerateResult, TV_FIELD(text), TV_FIELD(model_family), TV_FIELD(raw))

// Which model load_model_v2 put in the engine.
struct LocalModelInfo {
  std::string family;
  std::string filename;
  std::uint64_t size_bytes = 0;
};
TV_RECORD(LocalModelInfo, TV_FIELD(family), TV_FIELD(filename), TV_FIELD(size_bytes))

struct LocalAiStatus {
  bool flag_enabled = false;
  bool build_supports_native = true;
  bool model_loaded = false;
  std::optional<std::string> model_family;
  std::optional<std::string> discovered_model_path;
};
TV_RECORD(LocalAiStatus, TV_FIELD(flag_enabled), TV_FIELD(build_supports_native), TV_FIELD(model_loaded),
          TV_FIELD(model_family), TV_FIELD(discovered_model_path))

}  // namespace tressival::local_ai
