#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "support/http_client.hpp"

namespace tressival::app {

// Sends telemetry requests (spans, error reports) one at a time, in order, from a thread of its own, so
// that neither a stalled collector nor the end of the runtime can hold up or outlive the program:
// the queue is bounded (a full queue drops the newest request), each request has a time limit, and
// shutting down waits only as long as it is told.
class DeliveryQueue {
 public:
  using Transport = std::function<asio::awaitable<support::HttpOutcome>(support::HttpRequest)>;

  struct Options {
    std::size_t capacity = 256;
    std::chrono::milliseconds request_timeout{10'000};
    Transport transport;  // empty: support::HttpClient
  };

  explicit DeliveryQueue(Options options);
  // Shuts down without waiting.
  ~DeliveryQueue();
  DeliveryQueue(const DeliveryQueue&) = delete;
  DeliveryQueue& operator=(const DeliveryQueue&) = delete;

  // False when the request was dropped: the queue is full or shut down.
  bool push(support::HttpRequest request);
  // Waits until every request pushed so far was sent (or failed), at most `timeout`; answers whether it
  // got there.
  bool flush(std::chrono::milliseconds timeout);
  // Refuses further requests, waits up to `timeout` for the queued ones, then stops. A request still in
  // flight finishes on its own (within its time limit) without being waited for. Idempotent.
  void shutdown(std::chrono::milliseconds timeout);

  std::size_t queued() const;
  std::uint64_t dropped() const;
  std::uint64_t attempted() const;

 private:
  struct Core;
  std::shared_ptr<Core> m_core;
};

}  // namespace tressival::app
