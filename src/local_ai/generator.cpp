#include "local_ai/generator.hpp"

#include <fmt/format.h>

#include <exception>
#include <optional>

#include "local_ai/chat_template.hpp"
#include "local_ai/engine.hpp"

namespace tressival::local_ai {
namespace fs = std::filesystem;

namespace {

// Runs one job on the engine thread; a job that throws (only when memory runs out) answers a text.
template <class T, class Job>
asio::awaitable<Result<T>> run_job(LocalEngine& engine, Job job) {
  std::optional<LocalResult<T>> out;
  try {
    out.emplace(co_await engine.run(std::move(job)));
  } catch (const std::exception& e) {
    co_return err(fmt::format("spawn_blocking join: {}", e.what()));
  } catch (...) {
    co_return err("spawn_blocking join: the generation failed");
  }
  if (!*out) co_return err(out->error().text());
  co_return std::move(out->value());
}

}  // namespace

asio::awaitable<Result<ModelFamily>> EngineGenerator::loaded_family() {
  auto job = [models_dir = m_models_dir](EngineSlot& slot) -> LocalResult<ModelFamily> {
    if (slot.model) return slot.model->family;
    return ensure_loaded_in_slot(slot, models_dir);
  };
  co_return co_await run_job<ModelFamily>(m_engine, std::move(job));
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
    auto raw = run_token_loop(*slot.model, build_chat_prompt(family, system, user), options);
    if (!raw) return raw.error();
    return ChatOutput{family, std::move(*raw)};
  };
  co_return co_await run_job<ChatOutput>(m_engine, std::move(job));
}

}  // namespace tressival::local_ai
