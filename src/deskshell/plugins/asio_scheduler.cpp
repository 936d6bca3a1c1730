/*
 * Waits out each delay on its own timer, then posts the work to the pool.
 */
#include "deskshell/plugins/asio_scheduler.hpp"

#include <boost/asio/steady_timer.hpp>

namespace deskshell {

void AsioScheduler::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto timer = std::make_shared<tressival::asio::steady_timer>(m_executor, delay);
  // The captured `timer` keeps itself alive until it fires, as destroying it would cancel the
  // wait.
  timer->async_wait([timer, &pool = m_pool, fn = std::move(fn)](const boost::system::error_code& ec) mutable {
    if (ec) return;
    tressival::asio::post(pool, std::move(fn));
  });
}

}  // namespace deskshell
