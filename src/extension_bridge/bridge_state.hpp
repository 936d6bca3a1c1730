#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extension_bridge/clock.hpp"
#include "extension_bridge/extension_ids.hpp"
#include "extension_bridge/extension_versions.hpp"
#include "extension_bridge/outgoing_queue.hpp"
#include "extension_bridge/pending_requests.hpp"
#include "extension_bridge/trusted_extensions.hpp"
#include "support/json.hpp"

namespace tressival::app {
class AppHandle;
}

namespace tressival::extension_bridge {

// The bridge as the page sees it. ERROR is named for the page; nothing enters it.
enum class BridgeStatus { Disconnected = 0, Connecting = 1, Connected = 2, Error = 3 };

std::string_view bridge_status_text(BridgeStatus status);
// The status's name as a JSON text ("DISCONNECTED", "CONNECTING", "CONNECTED", "ERROR").
Json bridge_status_name(BridgeStatus status);

// The Smart Reply credentials that every extension session receives when it connects.
struct SmartReplyAuth {
  std::string auth_token;
  std::string user_id;
};

// One value behind its own lock. The lock is held for one read or one replacement, never across a wait,
// and no code holds two slots at once.
template <class T>
class Slot {
 public:
  explicit Slot(T value = T{}) : m_value(std::move(value)) {}
  T get() const {
    std::lock_guard lock(m_mutex);
    return m_value;
  }
  void set(T value) {
    std::lock_guard lock(m_mutex);
    m_value = std::move(value);
  }

 private:
  mutable std::mutex m_mutex;
  T m_value;
};

inline constexpr std::uint16_t kBridgePorts[] = {52849, 52850, 52851};

// What a bridge is built with; tests and tools replace parts of it.
struct BridgeOptions {
  // Tried in order; 0 binds an ephemeral port.
  std::vector<std::uint16_t> ports{std::begin(kBridgePorts), std::end(kBridgePorts)};
  ExtensionIdPolicy extension_ids;
  std::shared_ptr<Clock> clock = real_clock();
  // The pause after the stale process-id files are looked at.
  std::chrono::milliseconds stale_pid_pause{300};
  // A connection must send its request (and finish a WebSocket handshake) within this time.
  std::chrono::seconds first_bytes_limit{10};
  // Connections beyond this many open ones are closed at once.
  std::size_t max_connections = 64;
  std::chrono::seconds auth_limit{5};
  std::chrono::seconds keepalive_interval{20};
};

// The three fixed ports and the allowed extension ids of this build and environment.
BridgeOptions default_bridge_options();

// All state of the bridge, shared by its tasks and by every command that talks to the extension.
class BridgeState {
 public:
  BridgeState(std::shared_ptr<app::AppHandle> app, BridgeOptions options);
  BridgeState(const BridgeState&) = delete;
  BridgeState& operator=(const BridgeState&) = delete;

  Slot<std::string> session_secret;
  Slot<std::optional<std::uint16_t>> bound_port;
  Slot<BridgeStatus> bridge_status{BridgeStatus::Disconnected};
  // The live session's queue; none while no extension is authenticated.
  Slot<std::shared_ptr<OutgoingQueue>> session_sender;
  PendingRequests pending_requests;
  Slot<std::optional<SmartReplyAuth>> smart_reply_auth;

  // None once the application has gone (the bridge does not keep it alive).
  std::shared_ptr<app::AppHandle> app_handle() const { return m_app.lock(); }
  void emit(const std::string& event, const Json& payload) const;

  const BridgeOptions& options() const { return m_options; }
  Clock& clock() const { return *m_options.clock; }

  // The recently authenticated extension versions; the lock is held across the duplicate event.
  std::mutex& sightings_mutex() { return m_sightings_mutex; }
  ExtensionSightings& sightings() { return m_sightings; }

  // Serializes a session becoming the live one and a session ending, so that the status, the sender and
  // the two events always describe the same session.
  std::mutex& session_transitions() { return m_transitions; }

  // The extensions the agent allowed; consulted only when no ids are configured. Its file lies in the
  // application data folder.
  TrustedExtensions& trusted_extensions() { return m_trusted; }
  const TrustedExtensions& trusted_extensions() const { return m_trusted; }
  // How the front reads an extension id against the agent's answers.
  PairingLookup pairing_lookup() const;

  // The open connections of each extension id, so that withdrawing an id's trust ends them. `close` may
  // be called from any thread. The token undoes the registration.
  std::uint64_t add_connection(std::string extension_id, std::function<void()> close);
  void drop_connection(std::uint64_t token);
  // Closes every open connection of that id; how many there were.
  std::size_t close_connections_of(std::string_view extension_id);

 private:
  struct OpenConnection {
    std::string extension_id;
    std::function<void()> close;
  };
  std::weak_ptr<app::AppHandle> m_app;
  BridgeOptions m_options;
  std::mutex m_sightings_mutex;
  ExtensionSightings m_sightings;
  std::mutex m_transitions;
  TrustedExtensions m_trusted;
  std::mutex m_connections_mutex;
  std::uint64_t m_next_connection = 0;
  std::map<std::uint64_t, OpenConnection> m_connections;
};

// A bridge state with every slot at its initial value.
std::shared_ptr<BridgeState> new_bridge_state(std::shared_ptr<app::AppHandle> app,
                                              BridgeOptions options = default_bridge_options());

}  // namespace tressival::extension_bridge
