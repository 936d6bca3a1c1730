#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "support/json.hpp"
#include "support/runtime.hpp"

namespace tressival::extension_bridge {
class BridgeState;
}

namespace tressival::app {

struct AppState;

// Receives every event the program emits to the page; may be called from any thread.
using EventSink = std::function<void(const std::string& event, const Json& payload)>;

// The application handle that commands and background tasks receive: events to the page, the runtime,
// the managed states and the platform services the shell plugs in. The window-less callers
// (tressival-invoke, tests) build one without a shell.
class AppHandle {
 public:
  AppHandle(support::Runtime& runtime, EventSink sink);

  void emit(const std::string& event, const Json& payload) const;
  support::Runtime& runtime() const { return m_runtime; }

  // The application data folder; none when it cannot be determined.
  std::optional<std::filesystem::path> app_data_dir() const;
  void set_app_data_dir(std::optional<std::filesystem::path> dir);

  std::shared_ptr<AppState> app_state() const;
  void manage_app_state(std::shared_ptr<AppState> s);
  std::shared_ptr<extension_bridge::BridgeState> bridge_state() const;
  void manage_bridge_state(std::shared_ptr<extension_bridge::BridgeState> s);

  // Platform services (dialogs, key-value store, opener, ...) by their interface type; null when the
  // running shell has none.
  template <class T>
  std::shared_ptr<T> service() const {
    std::lock_guard lock(m_mutex);
    auto it = m_services.find(std::type_index(typeid(T)));
    return it == m_services.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  template <class T>
  void provide(std::shared_ptr<T> s) {
    std::lock_guard lock(m_mutex);
    m_services[std::type_index(typeid(T))] = std::move(s);
  }

 private:
  support::Runtime& m_runtime;
  EventSink m_sink;
  mutable std::mutex m_mutex;
  std::optional<std::filesystem::path> m_app_data_dir;
  std::shared_ptr<AppState> m_app_state;
  std::shared_ptr<extension_bridge::BridgeState> m_bridge_state;
  std::unordered_map<std::type_index, std::shared_ptr<void>> m_services;
};

}  // namespace tressival::app
