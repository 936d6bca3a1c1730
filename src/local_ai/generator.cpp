#include "local_ai/generator.hpp"

#include <fmt/format.h>

#include <exception>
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

asio::awaitable<Result<ChatOutput>> EngineGenerator::chat(std::string system, std::string user,
                                                          GenerateOptions options) {
  // Loading, choosing the template and generating form one engine job, so all of them see the same model
  // even when another command unloads or replaces it meanwhile.
  auto job = [models_dir = m_models_dir, system = std::move(system), user = std::move(user),
              options](EngineSlot& slot) -> LocalResult<ChatOutput> {
    if (!slot.model) {
      auto loaded = ensure_loaded_in_slot(slot, models_dir);
      if (!loaded) return loaded.error();
    }
    const ModelFamily family = slot.model->family;
    auto raw = run_token_loop(slot.model->model.get(), build_chat_prompt(family, system, user), options);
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
