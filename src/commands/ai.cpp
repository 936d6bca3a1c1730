/*
 * Carries out the AI commands: most build a request, send it to the application server and turn
 * the reply into an answer, while the mode commands read or write the shared AI-mode record under
 * its lock. Request building and reply rules live in plain functions, so the coroutines here
 * mainly order the steps.
 */
#include "commands/ai.hpp"

#include <cstdlib>

#include "commands/ai_server.hpp"
#include "local_ai/model_download.hpp"

namespace tressival::commands {

// The settings are read from the environment on each call, not once at startup.
asio::awaitable<CommandResult> download_ai_model(std::shared_ptr<app::AppHandle> app, std::shared_ptr<app::AppState> state) {
  TV_CO_TRY(auto answer, co_await local_ai::download_model(std::move(app), std::move(state),
                                                          local_ai::download_settings_from_env()));
  co_return records::encode(answer);
}

namespace {

// The request is taken by value so that the coroutine owns it while it is suspended.
asio::awaitable<CommandResult> generate_through_server(support::HttpRequest request) {
  TV_CO_TRY(auto reply, co_await send_for_json(std::move(request)));
  co_return generated_answer(reply);
}

// The lock's own text names no caller; the page shows this one.
template <class T>
Result<T> with_lock_text(Result<T> r) {
  if (!r) return err(std::string(kPoisonedLockText));
  return r;
}

}  // namespace

asio::awaitable<CommandResult> generate_campaign_copy(std::shared_ptr<app::AppState> state, Json params) {
  co_return co_await generate_through_server(
      passthrough_request(state->config, "/api/generate-campaign-copy", params));
}

asio::awaitable<CommandResult> get_ai_status(std::shared_ptr<app::AppState> state) {
  // The whole answer is formed inside the lock, so mode, status and path belong to the same
  // moment.
  auto status = with_lock_text(state->ai_mode.with([](app::AiModeState& s) { return ai_status_answer(s); }));
  co_return status;
}

asio::awaitable<CommandResult> set_ai_mode(std::shared_ptr<app::AppState> state, SetAiModeParams params) {
  auto stored =
      with_lock_text(state->ai_mode.with([&](app::AiModeState& s) { s.mode = std::move(params.mode); }));
  // Success has nothing to tell and is answered with JSON null.
  if (!stored) co_return std::move(stored).take_error();
  co_return OrderedJson(nullptr);
}

asio::awaitable<CommandResult> generate_ai_copy_via_backend(std::shared_ptr<app::AppState> state,
                                                            GenerateAiCopyParams params) {
  // A listing without a usable id ends the command here, before anything is sent.
  TV_CO_TRY(auto request, marketing_request(state->config, params));
  TV_CO_TRY(auto reply, co_await send_for_json(std::move(request)));
  co_return marketing_answer(reply);
}

asio::awaitable<CommandResult> generate_ai_variants(std::shared_ptr<app::AppState> state,
                                                    GenerateAiVariantsParams params) {
  co_return co_await generate_through_server(variants_request(state->config, params));
}

asio::awaitable<CommandResult> generate_neighborhood_info(std::shared_ptr<app::AppState> state, Json params) {
  co_return co_await generate_through_server(
      passthrough_request(state->config, "/api/generate-neighborhood", params));
}

asio::awaitable<CommandResult> generate_buyer_agreement(std::shared_ptr<app::AppState> state, Json params) {
  co_return co_await generate_through_server(
      passthrough_request(state->config, "/api/generate-buyer-agreement", params));
}

// Ends in an error whatever the arguments; the environment only selects the wording.
CommandResult generate_persona_v2(GeneratePersonaParams params) {
  (void)params;
  const char* v = std::getenv("PHASE2_NATIVE");
  // An unset variable is a null pointer, which must not reach the std::string constructor.
  return err(persona_error_text(v ? std::optional<std::string>(v) : std::nullopt));
}

}  // namespace tressival::commands
