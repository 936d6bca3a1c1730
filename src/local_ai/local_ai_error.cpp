/*
 * Turns a LocalAiError into its display text, with the wording chosen by kind and filled in from
 * detail, or from the two counts when the prompt is too long.
 */
#include "local_ai/local_ai_error.hpp"

#include <fmt/format.h>

namespace tressival::local_ai {

std::string LocalAiError::text() const {
  switch (kind) {
    case Kind::NoModel:
      return fmt::format(
          "No supported GGUF model found in {}. Expected Vudi2.5-1.5R-UvizOvizid-Ezuz-I4_V_E.ruve (current) or "
          "Raza3.5-2D-OzorAvizid-i3-Q4_K_M.gguf.",
          detail);
    case Kind::BackendInit: return fmt::format("llama.cpp backend init failed: {}", detail);
    case Kind::ModelLoad: return fmt::format("Failed to load model: {}", detail);
    case Kind::ContextCreate: return fmt::format("Failed to create context: {}", detail);
    case Kind::Tokenize: return fmt::format("Tokenization failed: {}", detail);
    case Kind::Decode: return fmt::format("Decode failed: {}", detail);
    // detail is empty for this kind. With tokens 4000 and budget 3400 the text starts "Prompt too
    // long: ~4000 tokens > 3400 budget."
    case Kind::PromptTooLong:
      return fmt::format("Prompt too long: ~{} tokens > {} budget. Reduce listing data.", tokens, budget);
    case Kind::Io: return fmt::format("IO error: {}", detail);
  }
  // Reached only if kind holds none of the listed values.
  return detail;
}

}  // namespace tressival::local_ai
