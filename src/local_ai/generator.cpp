#include "local_ai/generator.hpp"

#include <fmt/format.h>
#include <llama.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <optional>

#include "local_ai/engine.hpp"
#if __has_include("local_ai/chat_template.hpp")
#include "local_ai/chat_template.hpp"
#else
#include "local_ai/chat_template_fallback.hpp"
#endif

namespace tressival::local_ai {
namespace fs = std::filesystem;

namespace {

// Tokens of a templated prompt, counted the way the token loop tokenizes it.
std::optional<std::uint64_t> prompt_tokens(const llama_model* model, const std::string& prompt) {
  if (prompt.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  const llama_vocab* vocab = llama_model_get_vocab(model);
  const auto n =
      llama_tokenize(vocab, prompt.data(), static_cast<std::int32_t>(prompt.size()), nullptr, 0, true, true);
  if (n == std::numeric_limits<std::int32_t>::min()) return std::nullopt;
  return static_cast<std::uint64_t>(n < 0 ? -static_cast<std::int64_t>(n) : n);
}

template <class T>
Result<T> joined(std::optional<LocalResult<T>>& out) {
  if (!*out) return err(out->error().text());
  return std::move(out->value());
}

}  // namespace

asio::awaitable<Result<ModelFamily>> EngineGenerator::loaded_family() {
  auto job = [models_dir = m_models_dir](EngineSlot& slot) -> LocalResult<ModelFamily> {
    if (slot.model) return slot.model->family;
    return ensure_loaded_in_slot(slot, models_dir);
  };
  std::optional<LocalResult<ModelFamily>> out;
  try {
    out.emplace(co_await m_engine.run(std::move(job)));
  } catch (const std::exception& e) {
    co_return err(fmt::format("spawn_blocking join: {}", e.what()));
  }
  co_return joined(out);
}

asio::awaitable<Result<ChatOutput>> EngineGenerator::chat(std::string system, std::vector<std::string> users,
                                                          GenerateOptions options) {
  if (users.empty()) co_return err("IO error: no prompt to generate from");
  // Loading, choosing the template, fitting the prompt and generating form one engine job, so all of them
  // see the same model even when another command unloads or replaces it meanwhile.
  auto job = [models_dir = m_models_dir, system = std::move(system), users = std::move(users),
              options](EngineSlot& slot) -> LocalResult<ChatOutput> {
    if (!slot.model) {
      auto loaded = ensure_loaded_in_slot(slot, models_dir);
      if (!loaded) return loaded.error();
    }
    const ModelFamily family = slot.model->family;
    const std::uint64_t context = options.context_size_or_default();
    const std::uint64_t room = options.max_tokens_or_default();
    std::string prompt;
    for (const auto& user : users) {
      prompt = build_chat_prompt(family, system, user);
      const auto n = prompt_tokens(slot.model->model.get(), prompt);
      if (n && *n + room <= context) break;
    }
    auto raw = run_token_loop(slot.model->model.get(), prompt, options);
    if (!raw) return raw.error();
    return ChatOutput{family, std::move(*raw)};
  };
  std::optional<LocalResult<ChatOutput>> out;
  try {
    out.emplace(co_await m_engine.run(std::move(job)));
  } catch (const std::exception& e) {
    co_return err(fmt::format("spawn_blocking join: {}", e.what()));
  }
  co_return joined(out);
}

}  // namespace tressival::local_ai
