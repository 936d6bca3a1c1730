/*
 * Races a clock wait against disarm: a detached coroutine sleeps for the limit and then runs the
 * expiry action, while the Watchdog keeps the shared state through which it cancels that wait.
 * Whichever side comes first sets its flag, and the other then does nothing.
 */
#include "extension_bridge/watchdog.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>

namespace tressival::extension_bridge {

namespace {

// The state travels in the coroutine's frame, so the cancellation signal outlives the wait it cancels.
asio::awaitable<void> watch(std::shared_ptr<Watchdog::State> state, std::shared_ptr<Clock> clock,
                            Clock::duration limit) {
  const bool reached = co_await clock->sleep_for(limit);
  // The sleep may already have completed when disarm runs, so its result alone is not enough.
  if (!reached || state->disarmed) co_return;
  state->fired = true;
  auto on_expire = std::move(state->on_expire);
  if (on_expire) on_expire();
}

}  // namespace

Watchdog::Watchdog(asio::any_io_executor ex, std::shared_ptr<Clock> clock, Clock::duration limit,
                   std::function<void()> on_expire)
    : m_state(std::make_shared<State>()) {
  m_state->on_expire = std::move(on_expire);
  asio::co_spawn(ex, watch(m_state, std::move(clock), limit),
                 asio::bind_cancellation_slot(m_state->stop.slot(), [](std::exception_ptr) {}));
}

Watchdog::~Watchdog() {
  disarm();
}

void Watchdog::disarm() {
  // An action that destroys its own Watchdog finds fired set and returns here.
  if (m_state->disarmed || m_state->fired) return;
  m_state->disarmed = true;
  m_state->on_expire = nullptr;
  m_state->stop.emit(asio::cancellation_type::terminal);
}

bool Watchdog::fired() const {
  return m_state->fired;
}

}  // namespace tressival::extension_bridge
