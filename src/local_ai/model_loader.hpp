#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "local_ai/discovery.hpp"
#include "local_ai/local_ai_error.hpp"
#include "local_ai/model_family.hpp"

struct llama_model;
struct llama_context;

namespace tressival::local_ai {

struct LlamaModelFree {
  void operator()(llama_model* m) const;
};
using LlamaModelPtr = std::unique_ptr<llama_model, LlamaModelFree>;

struct LlamaContextFree {
  void operator()(llama_context* c) const;
};
using LlamaContextPtr = std::unique_ptr<llama_context, LlamaContextFree>;

// A model held by the engine slot.
struct LoadedModel {
  std::filesystem::path path;
  std::uint64_t size_bytes = 0;
  ModelFamily family = ModelFamily::QwenRealEstateV3;
  LlamaModelPtr model;
  // The last generation's context, kept for the next one of the same size: a new context allocates its
  // cache and compute buffers again and the first decode pays for touching every page of them. Declared
  // after the model, so it is freed first.
  LlamaContextPtr context;
  std::uint32_t context_size = 0;
};

// Initialises llama.cpp once per process, even when two threads get here at once.
void llama_backend_get();

// Loads the GGUF file with llama.cpp's default model parameters. Blocking; the engine thread calls it.
LocalResult<LoadedModel> load_model_file(const DiscoveredModel& model);

}  // namespace tressival::local_ai
