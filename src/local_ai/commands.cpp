/*
 * Runs the on-device writing commands in two layers. The outer coroutines ending in _v2 work with
 * the app handle and the global engine and encode their result as a record; the write functions
 * hold the sequence of prompt, chat, markup removal and clean-up, and need only a Generator.
 * Engine exceptions are turned into error texts in the commands that call the engine directly,
 * while the writing commands reach it through an EngineGenerator. The status command is the one
 * that reports the switch instead of stopping at it.
 */
#include "local_ai/commands.hpp"

#include <exception>

#include "local_ai/chat_template.hpp"
#include "local_ai/description_prompt.hpp"
#include "local_ai/discovery.hpp"
#include "local_ai/engine.hpp"
#include "local_ai/finishing.hpp"
#include "local_ai/generation.hpp"
#include "local_ai/invite_prompt.hpp"
#include "local_ai/local_ai_switch.hpp"
#include "local_ai/post_process.hpp"
#include "local_ai/results.hpp"
#include "local_ai/translate.hpp"
#include "support/unicode.hpp"

namespace tressival::local_ai {
namespace {

// The engine's jobs only throw when memory runs out; that must still reach the page as a text.
std::string engine_failure(const std::exception& e) {
  return std::string("on-device engine failed: ") + e.what();
}

// Holds what the writing tasks share, top_p and the repeat penalty; temperature, token limit and
// context size are chosen for each task.
GenerateOptions sampling(float temperature, std::uint32_t max_tokens, std::uint32_t context_size) {
  GenerateOptions o;
  o.temperature = temperature;
  o.top_p = 0.9f;
  o.repeat_penalty = 1.15f;
  o.max_tokens = max_tokens;
  o.context_size = context_size;
  return o;
}

// The raw output travels beside the stripped text. Later steps replace only result.text, so the
// model's own words stay available to the caller.
LocalGenerateResult stripped(const ChatOutput& out) {
  return {strip_model_output(out.family, out.raw), std::string(family_label(out.family)), out.raw};
}

// A description too short to post, or one that reads like the model's reasoning, gives way to the listing's
// own remarks.
std::string usable_description(std::string cleaned, const ListingInput& listing) {
  // The limit counts characters of the trimmed text, not bytes: 19 characters fall back to the
  // remarks, 20 are kept unless they look like reasoning.
  if (support::char_count(support::trim(cleaned)) >= 20 && !looks_like_reasoning_leak(cleaned))
    return cleaned;
  const std::string remarks = sanitize_prompt_input(listing_remarks(listing).value_or(""), 1200);
  if (support::is_blank(remarks)) return {};
  // The remarks get the same cleaning as model output but are not held to the 20 characters, so a
  // short remark is still returned.
  return clean_description_output(remarks, listing);
}

}  // namespace

// Without a length class the limit stays at 600 tokens, between the 420 of Medium and the 700 of
// Long.
GenerateOptions description_options(std::optional<LengthClass> length) {
  std::uint32_t max_tokens = 600;
  if (length == LengthClass::Short) max_tokens = 220;
  if (length == LengthClass::Medium) max_tokens = 420;
  if (length == LengthClass::Long) max_tokens = 700;
  return sampling(0.75f, max_tokens, 4096);
}

// The title prompt asks for at most 70 characters, so a small token limit is enough and also stops
// a model that keeps on writing.
GenerateOptions title_options() {
  return sampling(0.8f, 60, 2048);
}
GenerateOptions invite_options() {
  return sampling(0.75f, 600, 4096);
}

// A voice length that does not parse is treated like a missing one and falls through to the
// listing's style. Null is left only when neither source gives a class, and description_options
// then uses its default.
std::optional<LengthClass> description_length(const ListingInput& listing, const VoiceStyle& voice) {
  if (voice.length) {
    if (auto length = parse_length_class(*voice.length)) return length;
  }
  if (auto style = classify_listing_style(listing)) return style->length;
  return std::nullopt;
}

// The request is taken by value because the coroutine reads it again after the chat has suspended.
// The generator is only referenced, so the caller must keep it alive until the result is there.
asio::awaitable<Result<LocalGenerateResult>> write_description(Generator& generator,
                                                               GenerateDescriptionRequest req) {
  const VoiceStyle voice = req.voice.value_or(VoiceStyle{});
  // A system text in the request replaces the default outright, even when it is empty.
  const std::string system = req.system ? *req.system : std::string(description_system_prompt());
  const auto length = description_length(req.listing, voice);
  TV_CO_TRY(auto out, co_await generator.chat(system, build_description_prompt(req.listing, voice),
                                              description_options(length)));
  LocalGenerateResult result = stripped(out);

  // Order matters from here on: cleaning, the fallback to the remarks and the highlights all work
  // on the text before translation, so translation has to come last. When neither the answer nor
  // the remarks are usable, the text entering format_highlights is empty.
  std::string text = usable_description(clean_description_output(result.text, req.listing), req.listing);
  text = format_highlights(text, req.listing, output_preferences(voice, length));

  // A blank text skips the second model run. So does a voice without a target language, or with
  // one that language_name does not know.
  if (!support::is_blank(text)) {
    const auto target = first_translation_language(voice.languages);
    const auto language = target ? language_name(*target) : std::nullopt;
    if (language) {
      // A failed translation still leaves a usable English description, so it never fails the command.
      auto translated = co_await translate_text(generator, text, std::string(language->display_name));
      if (translated) text = std::move(*translated);
    }
  }
  result.text = std::move(text);
  co_return result;
}

asio::awaitable<Result<LocalGenerateResult>> write_title(Generator& generator, GenerateTitleRequest req) {
  const VoiceStyle voice = req.voice.value_or(VoiceStyle{});
  // The title reuses the whole description prompt for its facts. The title rules must be appended
  // at the end, because that prompt closes by asking for a description and the last instruction
  // has to ask for a title.
  std::string user = build_description_prompt(req.listing, voice) + std::string(title_instructions());
  TV_CO_TRY(auto out,
            co_await generator.chat(std::string(title_system_prompt()), std::move(user), title_options()));
  // Only markup and reasoning are removed; unlike descriptions and invites, a title gets no
  // cleaning against the listing.
  co_return stripped(out);
}

asio::awaitable<Result<LocalGenerateResult>> write_invite(Generator& generator,
                                                          GenerateOpenHouseInviteRequest req) {
  const std::string system = req.system ? *req.system : std::string(invite_system_prompt());
  TV_CO_TRY(auto out,
            co_await generator.chat(system, build_invite_prompt(req.listing, req.invite), invite_options()));
  LocalGenerateResult result = stripped(out);
  // The invite details are needed a second time here, which is why the prompt builder above is
  // given them without a move.
  result.text = clean_invite_output(result.text, req.listing, req.invite);
  co_return result;
}

asio::awaitable<Result<OpenHouseVariantsResult>> write_open_house_variants(
    Generator& generator, GenerateOpenHouseVariantsRequest req) {
  // The family is fetched separately because the variants come back without one, and the result
  // must carry its label.
  TV_CO_TRY(auto family, co_await generator.loaded_family());
  TV_CO_TRY(auto variants, co_await generate_open_house_variants(generator, std::move(req.listing), req.count,
                                                                 std::move(req.invite)));
  co_return OpenHouseVariantsResult{std::move(variants), std::string(family_label(family))};
}

asio::awaitable<CommandResult> load_model_v2(std::shared_ptr<app::AppHandle> app) {
  if (!local_ai_enabled(*app)) co_return err(feature_disabled_message());
  const auto dir = models_dir(*app);
  auto found = discover_model(dir);
  if (!found) co_return err(LocalAiError::no_model(path_text(dir)).text());
  // Name and size are read before found is moved into the engine call below. The family stays
  // empty until the engine has answered.
  LocalModelInfo info{{}, model_display_name(found->path), found->size_bytes};
  // The optional lets the result be created inside the try block and read after it.
  std::optional<LocalResult<ModelFamily>> family;
  try {
    family.emplace(co_await load_into_engine(LocalEngine::global(), std::move(*found)));
  } catch (const std::exception& e) {
    co_return err(engine_failure(e));
  }
  // One star reaches the engine's result, which may hold an error even though nothing was thrown;
  // two stars reach the family itself.
  if (!*family) co_return err((*family).error().text());
  info.family = std::string(model_family_label(**family));
  co_return records::encode(info);
}

asio::awaitable<CommandResult> generate_description_v2(std::shared_ptr<app::AppHandle> app,
                                                       GenerateDescriptionRequest req) {
  if (!local_ai_enabled(*app)) co_return err(feature_disabled_message());
  // The generator lives in this coroutine's frame, so the reference handed to write_description
  // stays valid while the model runs.
  EngineGenerator generator(LocalEngine::global(), models_dir(*app));
  TV_CO_TRY(auto result, co_await write_description(generator, std::move(req)));
  co_return records::encode(result);
}

asio::awaitable<CommandResult> generate_open_house_invite_v2(std::shared_ptr<app::AppHandle> app,
                                                             GenerateOpenHouseInviteRequest req) {
  if (!local_ai_enabled(*app)) co_return err(feature_disabled_message());
  EngineGenerator generator(LocalEngine::global(), models_dir(*app));
  TV_CO_TRY(auto result, co_await write_invite(generator, std::move(req)));
  co_return records::encode(result);
}

// Answers with the switch off as well, since the switch is part of the answer. Discovery also runs
// regardless of whether a model is loaded, so a path can be reported next to model_loaded being
// false.
asio::awaitable<CommandResult> get_local_ai_status_v2(std::shared_ptr<app::AppHandle> app) {
  LocalAiStatus status;
  status.flag_enabled = local_ai_enabled(*app);
  status.build_supports_native = true;
  EngineSnapshot engine;
  try {
    engine = co_await engine_snapshot(LocalEngine::global());
  } catch (const std::exception& e) {
    co_return err(engine_failure(e));
  }
  status.model_loaded = engine.model_loaded;
  if (engine.family) status.model_family = std::string(model_family_label(*engine.family));
  if (auto found = discover_model(models_dir(*app))) status.discovered_model_path = path_text(found->path);
  co_return records::encode(status);
}

asio::awaitable<CommandResult> unload_model_v2(std::shared_ptr<app::AppHandle> app) {
  if (!local_ai_enabled(*app)) co_return err(feature_disabled_message());
  try {
    co_await unload_model(LocalEngine::global());
  } catch (const std::exception& e) {
    co_return err(engine_failure(e));
  }
  // There is nothing to report, so success is a JSON null.
  co_return OrderedJson(nullptr);
}

// Reads no switch and builds no generator here; the app handle is passed on to
// run_local_generation instead.
asio::awaitable<CommandResult> generate_v2(std::shared_ptr<app::AppHandle> app, GenerateRequestV2 req) {
  TV_CO_TRY(auto result, co_await run_local_generation(std::move(app), std::move(req.system),
                                                       std::move(req.user), req.options()));
  co_return records::encode(result);
}

asio::awaitable<CommandResult> generate_title_v2(std::shared_ptr<app::AppHandle> app,
                                                 GenerateTitleRequest req) {
  if (!local_ai_enabled(*app)) co_return err(feature_disabled_message());
  EngineGenerator generator(LocalEngine::global(), models_dir(*app));
  TV_CO_TRY(auto result, co_await write_title(generator, std::move(req)));
  co_return records::encode(result);
}

// The family label and the variants are gathered in write_open_house_variants, so this layer only
// checks the switch and encodes.
asio::awaitable<CommandResult> generate_open_house_variants_v2(std::shared_ptr<app::AppHandle> app,
                                                               GenerateOpenHouseVariantsRequest req) {
  if (!local_ai_enabled(*app)) co_return err(feature_disabled_message());
  EngineGenerator generator(LocalEngine::global(), models_dir(*app));
  TV_CO_TRY(auto result, co_await write_open_house_variants(generator, std::move(req)));
  co_return records::encode(result);
}

}  // namespace tressival::local_ai
