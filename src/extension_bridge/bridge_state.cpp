/*
 * Holds what the bridge's users share: the options, the trusted extensions and a table of open
 * connections keyed by token. A connection is added together with a function that closes it, and
 * is dropped later by the token it was given; close_connections_of calls those functions for one
 * extension. m_connections_mutex guards both the table and the token counter. The application is
 * locked anew for each emit, so an event sent after it has gone is dropped.
 */
#include "extension_bridge/bridge_state.hpp"

#include "app/app_handle.hpp"

namespace tressival::extension_bridge {

std::string_view bridge_status_text(BridgeStatus status) {
  switch (status) {
    case BridgeStatus::Disconnected:
      return "DISCONNECTED";
    case BridgeStatus::Connecting:
      return "CONNECTING";
    case BridgeStatus::Connected:
      return "CONNECTED";
    case BridgeStatus::Error:
      return "ERROR";
  }
  return "ERROR";
}

Json bridge_status_name(BridgeStatus status) {
  return Json(std::string(bridge_status_text(status)));
}

BridgeOptions default_bridge_options() {
  BridgeOptions options;
  options.extension_ids = extension_ids_from_environment();
  return options;
}

namespace {
std::optional<std::filesystem::path> trusted_file_for(const std::shared_ptr<app::AppHandle>& app) {
  // A null handle and a data folder that cannot be resolved both end in none.
  auto dir = app ? app->app_data_dir() : std::nullopt;
  if (!dir) return std::nullopt;
  return *dir / kTrustedExtensionsFile;
}
}  // namespace

BridgeState::BridgeState(std::shared_ptr<app::AppHandle> app, BridgeOptions options)
    : m_app(app), m_options(std::move(options)), m_trusted(trusted_file_for(app)) {
  if (!m_options.clock) m_options.clock = real_clock();
}

PairingLookup BridgeState::pairing_lookup() const {
  // The returned function holds a bare this, so it must not be called once the state is destroyed.
  return [this](std::string_view id) { return m_trusted.pairing(id); };
}

std::uint64_t BridgeState::add_connection(std::string extension_id, std::function<void()> close) {
  std::lock_guard lock(m_connections_mutex);
  // Counting up under the lock gives each connection its own token, which keeps two connections of
  // one extension apart.
  const std::uint64_t token = ++m_next_connection;
  m_connections.emplace(token, OpenConnection{std::move(extension_id), std::move(close)});
  return token;
}

void BridgeState::drop_connection(std::uint64_t token) {
  std::lock_guard lock(m_connections_mutex);
  m_connections.erase(token);
}

std::size_t BridgeState::close_connections_of(std::string_view extension_id) {
  // Closers are copied under the lock and called after its release, so one may call
  // drop_connection without meeting a lock this thread still holds. The table is not changed here:
  // entries stay until they are dropped.
  std::vector<std::function<void()>> closers;
  {
    std::lock_guard lock(m_connections_mutex);
    for (auto& [token, c] : m_connections)
      if (c.extension_id == extension_id) closers.push_back(c.close);
  }
  for (auto& close : closers) close();
  return closers.size();
}

void BridgeState::emit(const std::string& event, const Json& payload) const {
  if (auto app = m_app.lock()) app->emit(event, payload);
}

std::shared_ptr<BridgeState> new_bridge_state(std::shared_ptr<app::AppHandle> app, BridgeOptions options) {
  return std::make_shared<BridgeState>(std::move(app), std::move(options));
}

}  // namespace tressival::extension_bridge
