/*
 * Loads a GGUF file into a LoadedModel: the backend is initialised first, the path is checked, and
 * the raw llama.cpp pointer goes into an owning pointer whose deleter frees it.
 */
#include "local_ai/model_loader.hpp"

#include <fmt/format.h>
#include <llama.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <string>

#include "support/utf8.hpp"

namespace tressival::local_ai {

void LlamaModelFree::operator()(llama_model* m) const {
  if (m) llama_model_free(m);
}

void LlamaContextFree::operator()(llama_context* c) const {
  if (c) llama_free(c);
}

void llama_backend_get() {
  static std::once_flag once;
  // No log callback: the library's own messages go where it sends them by default.
  std::call_once(once, [] { llama_backend_init(); });
}

LocalResult<LoadedModel> load_model_file(const DiscoveredModel& model) {
  llama_backend_get();
  const std::string& path = model.path.native();
  // A path that is not UTF-8 is refused before llama.cpp touches the file; the message uses
  // path_text instead of the raw bytes.
  if (!support::is_valid_utf8(path))
    return LocalAiError::model_load(
        fmt::format("{}: failed to convert path {} to str", path_text(model.path), path_text(model.path)));
  llama_model* raw = llama_model_load_from_file(path.c_str(), llama_model_default_params());
  if (!raw) return LocalAiError::model_load(fmt::format("{}: null result from llama cpp", path));
  // Ownership of raw passes here. The context stays empty with size 0, because none is created at
  // load time.
  LoadedModel loaded{model.path, model.size_bytes, model.family, LlamaModelPtr(raw), LlamaContextPtr(), 0};
  spdlog::info("[local_ai] Loaded {} ({}) \u2014 n_vocab={}, n_ctx_train={}", model_display_name(model.path),
               model_family_label(model.family), llama_vocab_n_tokens(llama_model_get_vocab(raw)),
               llama_model_n_ctx_train(raw));
  return loaded;
}

}  // namespace tressival::local_ai
