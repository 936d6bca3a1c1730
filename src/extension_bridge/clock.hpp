#pragma once

#include <chrono>
#include <memory>

#include "support/runtime.hpp"

namespace tressival::extension_bridge {

// The bridge's notion of monotonic time. Every wait of the bridge (authentication, keep-alive, request
// time-outs, the first-bytes limit) goes through it, so tests can drive them with a manual clock.
class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // True at `deadline`; false as soon as the awaiting operation is cancelled. A cancelled wait answers
  // rather than throws: a request's time-out is cancelled on every reply, and an exception unwinding
  // through the coroutines costs more than the whole round trip.
  virtual asio::awaitable<bool> sleep_until(time_point deadline) = 0;

  asio::awaitable<bool> sleep_for(duration d);
  // now() + d, held at the latest time point instead of overflowing.
  time_point after(duration d) const;
};

// The steady clock of the machine, with asio timers.
std::shared_ptr<Clock> real_clock();

// A far-future duration for "wait at most N seconds" with any N a caller can give.
Clock::duration clamp_seconds(std::uint64_t seconds);

}  // namespace tressival::extension_bridge
