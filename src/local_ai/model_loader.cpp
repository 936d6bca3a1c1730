#include "local_ai/model_loader.hpp"

#include <fmt/format.h>
#include <llama.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <string>

#include "support/utf8.hpp"

namespace tressival::local_ai {
namespace {

// llama.cpp hands a line over in pieces (GGML_LOG_LEVEL_CONT); one buffer per calling thread joins them.
void forward_llama_log(ggml_log_level level, const char* text, void*) {
  thread_local std::string line;
  (void)level;
  if (!text) return;
  line += text;
  if (line.empty() || line.back() != '\n') return;
  line.pop_back();
  if (!line.empty()) spdlog::debug("[llama] {}", line);
  line.clear();
}

}  // namespace

void LlamaModelFree::operator()(llama_model* m) const {
  if (m) llama_model_free(m);
}

void llama_backend_get() {
  static std::once_flag once;
  std::call_once(once, [] {
    llama_log_set(forward_llama_log, nullptr);
    llama_backend_init();
  });
}

LocalResult<LoadedModel> load_model_file(const DiscoveredModel& model) {
  llama_backend_get();
  const std::string& path = model.path.native();
  if (!support::is_valid_utf8(path))
    return LocalAiError::model_load(
        fmt::format("{}: failed to convert path {} to str", path_text(model.path), path_text(model.path)));
  llama_model* raw = llama_model_load_from_file(path.c_str(), llama_model_default_params());
  if (!raw) return LocalAiError::model_load(fmt::format("{}: null result from llama cpp", path));
  LoadedModel loaded{model.path, model.size_bytes, model.family, LlamaModelPtr(raw)};
  spdlog::info("[local_ai] Loaded {} ({}) \u2014 n_vocab={}, n_ctx_train={}", model_display_name(model.path),
               model_family_label(model.family), llama_vocab_n_tokens(llama_model_get_vocab(raw)),
               llama_model_n_ctx_train(raw));
  return loaded;
}

}  // namespace tressival::local_ai
