#pragma once

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "support/runtime.hpp"

namespace tressival::extension_bridge {

// One session's outgoing texts, first in first out and unbounded: producers never wait for the writer.
// Its identity is the session's: the bridge state's sender slot holds the live session's queue.
class OutgoingQueue {
 public:
  explicit OutgoingQueue(asio::any_io_executor ex);

  // False once the queue is closed (the session has ended or its writer has stopped).
  bool push(std::string text);
  // After close the remaining texts are still taken, then take() answers none.
  void close();
  bool closed() const;

  // The writer's side: the next text, waiting while the queue is empty; none when closed and drained.
  asio::awaitable<std::optional<std::string>> take();

 private:
  mutable std::mutex m_mutex;
  std::deque<std::string> m_texts;
  bool m_closed = false;
  // Rung after every change; a stale ring only makes the taker look again.
  asio::experimental::concurrent_channel<void(boost::system::error_code)> m_doorbell;
};

}  // namespace tressival::extension_bridge
