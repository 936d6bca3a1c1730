#pragma once

// Runs one coroutine on a runtime and waits for its value: the bridge between a test's plain thread
// and the program's asynchronous code.

#include <exception>
#include <future>
#include <utility>

#include "support/runtime.hpp"

namespace tressival::fakes {

template <class T>
T run_sync(support::Runtime& runtime, asio::awaitable<T> task) {
  std::promise<T> done;
  auto future = done.get_future();
  // Wrapped in a void coroutine: co_spawn's own completion would need T to be default-constructible.
  asio::co_spawn(
      runtime.io(),
      [&done, task = std::move(task)]() mutable -> asio::awaitable<void> {
        try {
          done.set_value(co_await std::move(task));
        } catch (...) {
          done.set_exception(std::current_exception());
        }
      },
      asio::detached);
  return future.get();
}

}  // namespace tressival::fakes
