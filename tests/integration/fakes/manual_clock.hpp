#pragma once

// A clock for the bridge that only moves when a test says so: waits of seconds or hours finish at once
// when the test advances past them, and nothing in a test depends on real elapsed time.

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "extension_bridge/clock.hpp"

namespace tressival::fakes {

class ManualClock final : public extension_bridge::Clock {
 public:
  ManualClock();

  time_point now() const override;
  asio::awaitable<bool> sleep_until(time_point deadline) override;

  void advance(duration d);

  // Waits (in real time, at most `limit`) until some task sleeps until exactly `deadline`, so that a test
  // advances only once the wait it means is in place.
  bool wait_for_sleeper(time_point deadline,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  std::size_t sleepers() const;

 private:
  using Bell = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  struct Sleeper {
    std::uint64_t id;
    time_point deadline;
    std::weak_ptr<Bell> bell;  // owned by the sleeping task, which may be destroyed without waking
  };
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  time_point m_now;
  std::uint64_t m_next_id = 0;
  std::vector<Sleeper> m_sleepers;
};

}  // namespace tressival::fakes
