#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace tressival {
namespace asio = boost::asio;
}

namespace tressival::support {

// The one multi-threaded asynchronous runtime: an io_context run by a small pool of threads, plus a
// separate pool for blocking work so that file I/O never parks a runtime thread.
class Runtime {
 public:
  explicit Runtime(unsigned threads = 0, unsigned blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return m_io; }
  asio::any_io_executor executor() { return m_io.get_executor(); }
  asio::thread_pool& blocking() { return m_blocking; }

  // Runs a coroutine on the runtime without waiting for it.
  void spawn(asio::awaitable<void> task);

  void stop();

 private:
  asio::io_context m_io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
  asio::thread_pool m_blocking;
  std::vector<std::thread> m_threads;
};

// Runs `f` on the blocking pool and resumes the awaiting coroutine on its own executor with the result;
// an exception thrown by `f` is rethrown in the coroutine.
// g++ 12 destroys a lambda (or other aggregate) temporary of a co_await expression twice: name the
// lambda and pass it with std::move, as below, never `co_await run_blocking(pool, [x] {...})`.
template <class F>
auto run_blocking(asio::thread_pool& pool, F f) -> asio::awaitable<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    auto returning = [f = std::move(f)]() mutable {
      f();
      return true;
    };
    co_await run_blocking(pool, std::move(returning));
  } else {
    auto ex = co_await asio::this_coro::executor;
    auto initiation = [&pool, ex, f = std::move(f)](auto handler) mutable {
      asio::post(pool, [ex, f = std::move(f), handler = std::move(handler)]() mutable {
        std::exception_ptr eptr;
        std::optional<R> value;
        try {
          value.emplace(f());
        } catch (...) {
          eptr = std::current_exception();
        }
        asio::post(ex, [handler = std::move(handler), eptr, value = std::move(value)]() mutable {
          std::move(handler)(eptr, std::move(value));
        });
      });
    };
    std::optional<R> value =
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, std::optional<R>)>(
            std::move(initiation), asio::use_awaitable);
    co_return std::move(*value);
  }
}

}  // namespace tressival::support
