#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "local_ai/local_ai_error.hpp"
#include "local_ai/model_loader.hpp"
#include "local_ai/records.hpp"

namespace tressival::local_ai {

// Where the time of one generation went (for the benchmark).
struct GenerationStats {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t generated_tokens = 0;
  std::int32_t threads = 0;     // llama.cpp's threads for one decode
  double prompt_seconds = 0;    // decoding the prompt
  double generate_seconds = 0;  // sampling, decoding and turning tokens into text
};

// One generation on a loaded model: an empty context (the model's kept one, cleared, when its size is the
// one asked for), the prompt decoded in slices of the context's batch size, then the sampling chain token
// by token. Blocking and compute-bound; the engine thread runs it.
LocalResult<std::string> run_token_loop(LoadedModel& model, std::string_view prompt,
                                        const GenerateOptions& options, GenerationStats* stats = nullptr);

// The reason text of a failed llama_decode result.
std::string decode_error_reason(int result);

}  // namespace tressival::local_ai
