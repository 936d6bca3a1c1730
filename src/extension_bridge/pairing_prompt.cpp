/*
 * Asks the user in a native dialog whether an unknown browser extension may connect, and records
 * the answer. The question starts only when begin_asking() accepts the id; the dialog's callback
 * then carries the answer to the blocking pool, where settle() writes it to the bridge's list of
 * trusted extensions. The callback holds the bridge and the app weakly, so an open dialog keeps
 * neither alive.
 */
#include "extension_bridge/pairing_prompt.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/asio/post.hpp>

#include "app/app_handle.hpp"
#include "extension_bridge/bridge_state.hpp"
#include "support/time.hpp"

namespace tressival::extension_bridge {

namespace {

// Records one answer. Only an allowed id is saved with a time; a failed save is logged as a
// warning and the answer is not taken back here.
void settle(BridgeState& bridge, const std::string& id, bool allowed) {
  auto& trusted = bridge.trusted_extensions();
  if (!allowed) {
    trusted.deny(id);
    spdlog::info("[bridge] The agent refused extension {} for this run", id);
    return;
  }
  auto saved = trusted.allow(id, support::rfc3339_utc_now());
  spdlog::info("[bridge] The agent allowed extension {}", id);
  if (!saved) spdlog::warn("[bridge] The trusted extensions could not be saved: {}", saved.error());
}

}  // namespace

deskshell::Dialogs::MessageBox pairing_question(std::string_view id,
                                                const std::optional<std::string>& version) {
  // With a version the text reads like "abc (version 1.2)", without one just "abc".
  const std::string which = version ? fmt::format("{} (version {})", id, *version) : std::string(id);
  return deskshell::Dialogs::MessageBox{
      .title = "Allow a browser extension to connect?",
      .message = fmt::format(
          "The browser extension {} wants to connect to Tressival.\n\n"
          "If you allow it, it will be able to post to Facebook Marketplace and read your conversations "
          "there for you, signed in as you.\n\n"
          "Allow it only if it is the Tressival companion extension you installed. You can remove it later "
          "in Settings → Account.",
          which),
      .kind = deskshell::Dialogs::Kind::Warning,
      .buttons = deskshell::Dialogs::Buttons::YesNo,
      .ok_label = "_Allow",
      .cancel_label = "_Deny",
  };
}

void ask_agent_about_extension(const std::shared_ptr<BridgeState>& bridge, std::string id) {
  // This claims the question for the id, so each path below has to end in deny() or in a dialog
  // whose answer reaches settle().
  if (!bridge->trusted_extensions().begin_asking(id)) return;
  auto app = bridge->app_handle();
  auto dialogs = app ? app->service<deskshell::Dialogs>() : nullptr;
  if (!dialogs) {
    bridge->trusted_extensions().deny(id);
    spdlog::warn(
        "[bridge] Extension {} asks to connect, but there is no window to ask the agent in; it stays out",
        id);
    return;
  }
  spdlog::info("[bridge] Asking the agent whether extension {} may connect", id);
  auto version = bridge->trusted_extensions().version_of(id);
  std::weak_ptr<BridgeState> weak_bridge = bridge;
  std::weak_ptr<app::AppHandle> weak_app = app;
  dialogs->message_box(pairing_question(id, version), [weak_bridge, weak_app, id](bool allowed) {
    auto app = weak_app.lock();
    // Without the app there is no blocking pool to post to, so the answer is dropped.
    if (!app) return;
    // The answer may come on the main thread; the file is written on the blocking pool.
    asio::post(app->runtime().blocking(), [weak_bridge, id, allowed] {
      if (auto bridge = weak_bridge.lock()) settle(*bridge, id, allowed);
    });
  });
}

}  // namespace tressival::extension_bridge
