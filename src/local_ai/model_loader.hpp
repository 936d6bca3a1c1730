#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "local_ai/discovery.hpp"
#include "local_ai/local_ai_error.hpp"
#include "local_ai/model_family.hpp"

struct llama_model;

namespace tressival::local_ai {

struct LlamaModelFree {
  void operator()(llama_model* m) const;
};
using LlamaModelPtr = std::unique_ptr<llama_model, LlamaModelFree>;

// A model held by the engine slot.
struct LoadedModel {
  std::filesystem::path path;
  std::uint64_t size_bytes = 0;
  ModelFamily family = ModelFamily::QwenRealEstateV3;
  LlamaModelPtr model;
};

// Initialises llama.cpp once per process, even when two threads get here at once.
void llama_backend_get();

// Loads the GGUF file with llama.cpp's default model parameters. Blocking; the engine thread calls it.
LocalResult<LoadedModel> load_model_file(const DiscoveredModel& model);

}  // namespace tressival::local_ai
