#include "local_ai/generation.hpp"

#include <fmt/format.h>

#include <exception>

#include "app/app_handle.hpp"
#include "local_ai/local_ai_switch.hpp"
#if __has_include("local_ai/chat_template.hpp")
#include "local_ai/chat_template.hpp"
#else
#include "local_ai/chat_template_fallback.hpp"
#endif

namespace tressival::local_ai {
namespace fs = std::filesystem;

namespace {

struct ChatOutput {
  ModelFamily family;
  std::string raw;
};

}  // namespace

asio::awaitable<Result<LocalGenerateResult>> generate_chat(LocalEngine& engine, fs::path models_dir,
                                                           std::string system, std::string user,
                                                           GenerateOptions options) {
  // Loading, reading the family, building the prompt and generating form one engine job, so the template
  // always matches the model that generates, even when another command unloads or replaces it meanwhile.
  auto job = [models_dir = std::move(models_dir), system = std::move(system), user = std::move(user),
              options](EngineSlot& slot) -> LocalResult<ChatOutput> {
    if (!slot.model) {
      auto loaded = ensure_loaded_in_slot(slot, models_dir);
      if (!loaded) return loaded.error();
    }
    const ModelFamily family = slot.model->family;
    const std::string prompt = build_chat_prompt(family, system, user);
    auto raw = run_token_loop(slot.model->model.get(), prompt, options);
    if (!raw) return raw.error();
    return ChatOutput{family, std::move(*raw)};
  };
  std::optional<LocalResult<ChatOutput>> out;
  try {
    out.emplace(co_await engine.run(std::move(job)));
  } catch (const std::exception& e) {
    co_return err(fmt::format("spawn_blocking join: {}", e.what()));
  } catch (...) {
    co_return err("spawn_blocking join: the generation failed");
  }
  if (!*out) co_return err(out->error().text());
  ChatOutput& o = out->value();
  co_return LocalGenerateResult{strip_model_output(o.family, o.raw), std::string(model_family_label(o.family)),
                                std::move(o.raw)};
}

asio::awaitable<Result<LocalGenerateResult>> run_local_generation(std::shared_ptr<app::AppHandle> app,
                                                                  std::string system, std::string user,
                                                                  GenerateOptions options) {
  if (!local_ai_enabled(*app)) co_return err(feature_disabled_message());
  co_return co_await generate_chat(LocalEngine::global(), models_dir(*app), std::move(system), std::move(user),
                                   options);
}

}  // namespace tressival::local_ai
