#pragma once

#include "deskshell/plugins/desktop.hpp"
#include "support/runtime.hpp"

namespace deskshell {

// Waits on the runtime's timers and runs the work on its blocking pool (the stores' saves write and
// sync files).
class AsioScheduler final : public Scheduler {
 public:
  AsioScheduler(tressival::asio::any_io_executor executor, tressival::asio::thread_pool& pool)
      : m_executor(std::move(executor)), m_pool(pool) {}
  void after(std::chrono::milliseconds delay, std::function<void()> fn) override;

 private:
  tressival::asio::any_io_executor m_executor;
  tressival::asio::thread_pool& m_pool;
};

}  // namespace deskshell
