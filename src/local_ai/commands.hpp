/*
 * Declares the local AI commands and, beneath them, the writing steps they are made of. A command
 * takes the app handle and returns a CommandResult; a writing step takes a Generator and returns a
 * typed result, so it can run on a generator other than the global engine's. Requests go by value
 * in both layers because coroutines outlive the call expression.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "local_ai/generator.hpp"
#include "local_ai/open_house_variants.hpp"
#include "local_ai/prompts.hpp"
#include "local_ai/records.hpp"
#include "local_ai/results.hpp"
#include "support/record.hpp"

namespace tressival::extension_bridge {
class BridgeState;
}

namespace tressival::local_ai {

namespace app = tressival::app;
using app::CommandResult;

// The handle is passed as a shared_ptr by value, so the suspended coroutine keeps it alive.
asio::awaitable<CommandResult> load_model_v2(std::shared_ptr<app::AppHandle> app);
asio::awaitable<CommandResult> generate_description_v2(std::shared_ptr<app::AppHandle> app, GenerateDescriptionRequest req);
asio::awaitable<CommandResult> generate_open_house_invite_v2(std::shared_ptr<app::AppHandle> app, GenerateOpenHouseInviteRequest req);
// Works with the switch off too and reports its state.
asio::awaitable<CommandResult> get_local_ai_status_v2(std::shared_ptr<app::AppHandle> app);
asio::awaitable<CommandResult> unload_model_v2(std::shared_ptr<app::AppHandle> app);
asio::awaitable<CommandResult> generate_v2(std::shared_ptr<app::AppHandle> app, GenerateRequestV2 req);
asio::awaitable<CommandResult> generate_title_v2(std::shared_ptr<app::AppHandle> app, GenerateTitleRequest req);
asio::awaitable<CommandResult> generate_open_house_variants_v2(std::shared_ptr<app::AppHandle> app, GenerateOpenHouseVariantsRequest req);

// The writing commands after their switch check, on any generator.
GenerateOptions description_options(std::optional<LengthClass> length);
GenerateOptions title_options();
GenerateOptions invite_options();
// The voice's own length, else the one the listing's price suggests.
std::optional<LengthClass> description_length(const ListingInput& listing, const VoiceStyle& voice);
// The generator is held by reference across suspensions and must outlive the awaited result; this
// goes for the other writing steps as well.
asio::awaitable<Result<LocalGenerateResult>> write_description(Generator& generator, GenerateDescriptionRequest req);
asio::awaitable<Result<LocalGenerateResult>> write_title(Generator& generator, GenerateTitleRequest req);
asio::awaitable<Result<LocalGenerateResult>> write_invite(Generator& generator, GenerateOpenHouseInviteRequest req);
asio::awaitable<Result<OpenHouseVariantsResult>> write_open_house_variants(Generator& generator,
                                                                          GenerateOpenHouseVariantsRequest req);

}  // namespace tressival::local_ai
