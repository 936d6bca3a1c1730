/*
 * Runs one worker coroutine on a private io_context and thread, so sending does not depend on the
 * application's runtime. push() appends under the mutex and pokes the worker, which takes one
 * request at a time and signals `changed` after each. flush() waits on that signal; shutdown()
 * first closes the queue to new requests, then flushes, then sets `stopping`. The Core is shared
 * by the queue object, the thread and the coroutine, so it can outlive the queue while a last
 * request finishes.
 */
#include "app/delivery_queue.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tressival::app {

struct DeliveryQueue::Core {
  Options options;
  asio::io_context io;
  // Serves as a wake-up signal rather than a clock: it is set never to expire, and cancelling it
  // resumes the idle worker.
  asio::steady_timer wake{io};
  // Held until the worker ends: the transport's completion may arrive while nothing else is queued.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{asio::make_work_guard(io)};
  std::thread thread;

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<support::HttpRequest> pending;
  bool in_flight = false;
  bool closed = false;
  bool stopping = false;
  std::uint64_t dropped = 0;
  std::uint64_t attempted = 0;

  asio::awaitable<void> worker(std::shared_ptr<Core> self) {
    (void)self;  // keeps the core alive while a request is still in flight after shutdown
    for (;;) {
      std::optional<support::HttpRequest> next;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        if (!pending.empty()) {
          next.emplace(std::move(pending.front()));
          pending.pop_front();
          // Set under the same lock as the pop, so flush() cannot see an empty queue and an idle
          // worker while this request is still to be sent.
          in_flight = true;
        }
      }
      if (!next) {
        boost::system::error_code ec;
        // A push that lands between the check above and this wait is not lost: its cancel is
        // posted to this same thread and can run only once the coroutine has suspended. A surplus
        // cancel merely causes another look at the queue.
        wake.expires_at(asio::steady_timer::time_point::max());
        co_await wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        continue;
      }
      // The option is a ceiling as well as the default: with 10 s, a request asking for 30 s gets
      // 10 s, one asking for 3 s keeps 3 s, and one without a limit gets 10 s.
      next->timeout =
          next->timeout ? std::min(*next->timeout, options.request_timeout) : options.request_timeout;
      if (!next->connect_timeout) next->connect_timeout = options.request_timeout;
      try {
        if (options.transport) {
          (void)co_await options.transport(std::move(*next));
        } else {
          (void)co_await support::HttpClient().send(std::move(*next));
        }
      } catch (...) {
        // A failed delivery is dropped like a refused one.
      }
      {
        std::lock_guard lock(mutex);
        in_flight = false;
        // Failed sends count too, since exceptions were swallowed above.
        ++attempted;
      }
      changed.notify_all();
    }
    {
      std::lock_guard lock(mutex);
      // Requests discarded here are not added to `dropped`, which counts refused pushes only.
      pending.clear();
    }
    changed.notify_all();
    // Without the guard io.run() can return, which is what lets the thread end and be joined.
    work.reset();
  }

  void poke() {
    // The timer is not safe to touch from several threads, so the cancel is posted to the worker's
    // own thread.
    asio::post(io, [this] { wake.cancel(); });
  }
};

DeliveryQueue::DeliveryQueue(Options options) : m_core(std::make_shared<Core>()) {
  m_core->options = std::move(options);
  // A capacity of zero would make push() refuse everything.
  if (m_core->options.capacity == 0) m_core->options.capacity = 1;
  auto core = m_core;
  asio::co_spawn(core->io, core->worker(core), asio::detached);
  core->thread = std::thread([core] { core->io.run(); });
}

DeliveryQueue::~DeliveryQueue() {
  shutdown(std::chrono::milliseconds(0));
}

bool DeliveryQueue::push(support::HttpRequest request) {
  {
    std::lock_guard lock(m_core->mutex);
    // The request in flight has already left `pending`, so with a capacity of 256 there can be 256
    // waiting plus one being sent.
    if (m_core->closed || m_core->pending.size() >= m_core->options.capacity) {
      ++m_core->dropped;
      return false;
    }
    m_core->pending.push_back(std::move(request));
  }
  m_core->poke();
  return true;
}

bool DeliveryQueue::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_core->mutex);
  // `stopping` also ends the wait, hence the second check: only an empty queue with nothing in
  // flight counts as success.
  return m_core->changed.wait_for(
             lock, timeout,
             [&] { return (m_core->pending.empty() && !m_core->in_flight) || m_core->stopping; }) &&
         m_core->pending.empty() && !m_core->in_flight;
}

void DeliveryQueue::shutdown(std::chrono::milliseconds timeout) {
  {
    std::lock_guard lock(m_core->mutex);
    if (m_core->closed && m_core->stopping) return;
    m_core->closed = true;
  }
  flush(timeout);
  bool busy;
  {
    std::lock_guard lock(m_core->mutex);
    m_core->stopping = true;
    // Read under the lock that sets `stopping`: from here on the worker takes no new request, so
    // if it is idle now it ends promptly and join() is short. If it is busy, joining could last as
    // long as the request's time limit.
    busy = m_core->in_flight;
  }
  m_core->poke();
  if (!m_core->thread.joinable()) return;
  if (busy) {
    m_core->thread.detach();  // the worker holds the core until its request ends
  } else {
    m_core->thread.join();
  }
}

std::size_t DeliveryQueue::queued() const {
  std::lock_guard lock(m_core->mutex);
  return m_core->pending.size();
}

std::uint64_t DeliveryQueue::dropped() const {
  std::lock_guard lock(m_core->mutex);
  return m_core->dropped;
}

std::uint64_t DeliveryQueue::attempted() const {
  std::lock_guard lock(m_core->mutex);
  return m_core->attempted;
}

}  // namespace tressival::app
