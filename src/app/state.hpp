#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace tressival::app {

struct BackendConfig {
  std::string supabase_url;
  std::string supabase_anon_key;
  std::string backend_url;
  std::string r2_public_url;
};

struct AiModeState {
  std::string mode = "local";
  std::string model_status = "not_downloaded";
  std::optional<std::string> model_path;
};

// A blocking lock that is marked poisoned when a holder fails (throws) while holding it, so that later
// holders can tell a record that may be half-written.
template <class T>
class PoisonableMutex {
 public:
  explicit PoisonableMutex(T value) : m_value(std::move(value)) {}

  // Calls f(T&) under the lock. A poisoned lock answers an error and does not call f.
  template <class F>
  auto with(F&& f) -> Result<decltype(f(std::declval<T&>()))> {
    using R = decltype(f(std::declval<T&>()));
    std::lock_guard lock(m_mutex);
    if (m_poisoned) return err("poisoned lock: another task failed inside this lock");
    try {
      if constexpr (std::is_void_v<R>) {
        f(m_value);
        return Result<void>();
      } else {
        return f(m_value);
      }
    } catch (...) {
      m_poisoned = true;
      throw;
    }
  }

  bool poisoned() const {
    std::lock_guard lock(m_mutex);
    return m_poisoned;
  }

 private:
  mutable std::mutex m_mutex;
  bool m_poisoned = false;
  T m_value;
};

struct AppState {
  const BackendConfig config;
  PoisonableMutex<AiModeState> ai_mode{AiModeState{}};
};

// The four settings of this deployment; each can be overridden by its TRESSIVAL_* environment variable.
BackendConfig default_backend_config();

std::shared_ptr<AppState> app_state_new();

}  // namespace tressival::app
