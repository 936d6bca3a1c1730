#pragma once

#include <boost/asio/cancellation_signal.hpp>
#include <functional>
#include <memory>

#include "extension_bridge/clock.hpp"

namespace tressival::extension_bridge {

// Runs `on_expire` on `ex` once `limit` has passed, unless disarmed first. Used where an operation of the
// WebSocket layer must be bounded without cancelling it: the action closes the connection instead.
// Create, disarm and destroy it on `ex` (the connection's strand).
class Watchdog {
 public:
  Watchdog(asio::any_io_executor ex, std::shared_ptr<Clock> clock, Clock::duration limit,
           std::function<void()> on_expire);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void disarm();
  bool fired() const;

  struct State {
    bool disarmed = false;
    bool fired = false;
    std::function<void()> on_expire;
    asio::cancellation_signal stop;
  };

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace tressival::extension_bridge
