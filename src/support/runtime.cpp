/*
 * Runs coroutines on threads that share one io context, beside a second pool for blocking work. A
 * work guard keeps idle threads running until stop; exceptions from tasks are logged.
 */
#include "support/runtime.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>

namespace tressival::support {

Runtime::Runtime(unsigned threads, unsigned blocking_threads)
    : m_work(asio::make_work_guard(m_io)), m_blocking(std::max(1u, blocking_threads)) {
  // An unknown core count reads as 0 and gives 2 threads.
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { m_io.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(asio::awaitable<void> task) {
  asio::co_spawn(m_io, std::move(task), [](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      spdlog::error("[runtime] task failed: {}", ex.what());
    } catch (...) {
      spdlog::error("[runtime] task failed");
    }
  });
}

// Must not run on one of these threads, which cannot join itself.
void Runtime::stop() {
  m_work.reset();
  m_io.stop();
  for (auto& t : m_threads)
    if (t.joinable()) t.join();
  m_threads.clear();
  m_blocking.stop();
  m_blocking.join();
}

}  // namespace tressival::support
