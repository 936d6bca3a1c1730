/*
 * Passes events to the sink given at construction, and keeps the data folder and two shared states
 * behind one mutex. Getters return copies made under the lock, so a caller's state stays alive
 * after another replaces it. Both states are null until they are set.
 */
#include "app/app_handle.hpp"

#include "support/known_folders.hpp"

namespace tressival::app {

AppHandle::AppHandle(support::Runtime& runtime, EventSink sink)
    : m_runtime(runtime), m_sink(std::move(sink)), m_app_data_dir(support::app_data_dir()) {}

// Calls the sink without taking the mutex, so a sink may use the handle's getters. With an empty
// sink the event is dropped.
void AppHandle::emit(const std::string& event, const Json& payload) const {
  if (m_sink) m_sink(event, payload);
}

std::optional<std::filesystem::path> AppHandle::app_data_dir() const {
  std::lock_guard lock(m_mutex);
  return m_app_data_dir;
}

void AppHandle::set_app_data_dir(std::optional<std::filesystem::path> dir) {
  std::lock_guard lock(m_mutex);
  m_app_data_dir = std::move(dir);
}

std::shared_ptr<AppState> AppHandle::app_state() const {
  std::lock_guard lock(m_mutex);
  return m_app_state;
}

void AppHandle::manage_app_state(std::shared_ptr<AppState> s) {
  std::lock_guard lock(m_mutex);
  m_app_state = std::move(s);
}

std::shared_ptr<extension_bridge::BridgeState> AppHandle::bridge_state() const {
  std::lock_guard lock(m_mutex);
  return m_bridge_state;
}

void AppHandle::manage_bridge_state(std::shared_ptr<extension_bridge::BridgeState> s) {
  std::lock_guard lock(m_mutex);
  m_bridge_state = std::move(s);
}

}  // namespace tressival::app
