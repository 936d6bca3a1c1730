/*
 * Provides the bridge's awaitable waits on the machine's steady clock. A relative sleep becomes a
 * deadline through after() and then goes to the virtual sleep_until(), so a replacement clock
 * supplies just now() and sleep_until().
 */
#include "extension_bridge/clock.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>

namespace tressival::extension_bridge {

namespace {

class RealClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  asio::awaitable<bool> sleep_until(time_point deadline) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    // as_tuple delivers the error code as a value, so a cancelled wait arrives here and turns into
    // false.
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return !ec;
  }
};

}  // namespace

Clock::time_point Clock::after(duration d) const {
  const auto start = now();
  // Tested by subtraction, because start + d could overflow before its result could be compared.
  return d >= time_point::max() - start ? time_point::max() : start + d;
}

asio::awaitable<bool> Clock::sleep_for(duration d) {
  const bool reached = co_await sleep_until(after(d));
  co_return reached;
}

std::shared_ptr<Clock> real_clock() {
  static const auto clock = std::make_shared<RealClock>();
  return clock;
}

Clock::duration clamp_seconds(std::uint64_t seconds) {
  // About a century: longer than any process lives, far from the limits of the representation.
  constexpr std::uint64_t kLongest = 100ull * 365 * 24 * 3600;
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, kLongest)));
}

}  // namespace tressival::extension_bridge
