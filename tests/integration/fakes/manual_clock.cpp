#include "integration/fakes/manual_clock.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>

namespace tressival::fakes {

// Far from zero, so that a time point minus a window never reaches before the epoch.
ManualClock::ManualClock() : m_now(time_point{} + std::chrono::hours(24 * 365)) {}

ManualClock::time_point ManualClock::now() const {
  std::lock_guard lock(m_mutex);
  return m_now;
}

asio::awaitable<bool> ManualClock::sleep_until(time_point deadline) {
  auto bell = std::make_shared<Bell>(co_await asio::this_coro::executor, 1);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(m_mutex);
    if (deadline <= m_now) co_return true;
    id = ++m_next_id;
    m_sleepers.push_back({id, deadline, bell});
  }
  m_changed.notify_all();
  // Woken by advance() or cancelled by the waiting operation; which one is told by the time below.
  co_await bell->async_receive(asio::as_tuple(asio::use_awaitable));
  bool reached = false;
  {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_sleepers, [&](const Sleeper& s) { return s.id == id; });
    reached = m_now >= deadline;
  }
  m_changed.notify_all();
  co_return reached;
}

void ManualClock::advance(duration d) {
  std::vector<std::shared_ptr<Bell>> due;
  {
    std::lock_guard lock(m_mutex);
    m_now += d;
    for (const auto& s : m_sleepers)
      if (s.deadline <= m_now)
        if (auto bell = s.bell.lock()) due.push_back(std::move(bell));
  }
  for (auto& bell : due) bell->try_send(boost::system::error_code{});
}

bool ManualClock::wait_for_sleeper(time_point deadline, std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, limit, [&] {
    return std::any_of(m_sleepers.begin(), m_sleepers.end(),
                       [&](const Sleeper& s) { return s.deadline == deadline; });
  });
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(m_mutex);
  return m_sleepers.size();
}

}  // namespace tressival::fakes
