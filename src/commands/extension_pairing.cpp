/*
 * Lists the extensions allowed to connect and takes one off that list. A successful removal
 * answers through the same current_answer as the listing, so the page sees the list as it then
 * stands. Removal keeps a fixed order: the id comes off first, so that the extension cannot return
 * as a trusted one once its connections are closed, and a failed save is reported last.
 */
#include "commands/extension_pairing.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/app_handle.hpp"
#include "extension_bridge/bridge_state.hpp"

namespace tressival::commands {

namespace eb = tressival::extension_bridge;

namespace {

Json current_answer(const eb::BridgeState& bridge) {
  return trusted_extensions_answer(bridge.options().extension_ids, bridge.trusted_extensions().list());
}

}  // namespace

Json trusted_extensions_answer(const eb::ExtensionIdPolicy& configured,
                               const std::vector<eb::TrustedExtension>& trusted) {
  Json list = Json::array();
  for (const auto& e : trusted)
    list.push_back(Json{{"allowedAt", e.allowed_at},
                        {"id", e.id},
                        {"version", e.version ? Json(*e.version) : Json(nullptr)}});
  return Json{{"configured", configured.ids}, {"trusted", std::move(list)}};
}

asio::awaitable<app::CommandResult> list_trusted_extensions(std::shared_ptr<eb::BridgeState> bridge) {
  co_return OrderedJson(current_answer(*bridge));
}

asio::awaitable<app::CommandResult> remove_trusted_extension(std::shared_ptr<eb::BridgeState> bridge,
                                                             std::string id) {
  // Copies both values: the call may run on another thread, and id is needed again below.
  auto take_off = [bridge, id] { return bridge->trusted_extensions().remove(id); };
  auto app = bridge->app_handle();
  // Three outcomes: true is removed, false is an id that was not listed, and an error is a removal
  // that could not be saved.
  Result<bool> removed = false;
  // Saving may block, so it runs on the blocking pool; without an app handle there is no pool to
  // reach and it runs in place.
  if (app)
    removed = co_await support::run_blocking(app->runtime().blocking(), std::move(take_off));
  else
    removed = take_off();
  if (removed && !*removed) co_return err(fmt::format("No trusted extension has the id {}", id));
  // Whatever became of the file, the id is out for this run: its connections go now.
  const std::size_t closed = bridge->close_connections_of(id);
  spdlog::info("[bridge] Extension {} removed from the trusted extensions; {} open connection(s) closed", id,
               closed);
  if (!removed)
    co_return err(fmt::format("The extension was removed for this run, but the list could not be saved: {}",
                              removed.error()));
  co_return OrderedJson(current_answer(*bridge));
}

}  // namespace tressival::commands
