/*
 * Hands texts from producers to a coroutine that awaits them. push() and close() change the state
 * under the mutex and then ring the doorbell; take() looks under the mutex first and sleeps on the
 * doorbell only when it finds neither a text nor the closed flag.
 */
#include "extension_bridge/outgoing_queue.hpp"

#include <boost/asio/as_tuple.hpp>

namespace tressival::extension_bridge {

OutgoingQueue::OutgoingQueue(asio::any_io_executor ex) : m_doorbell(std::move(ex), 1) {}

bool OutgoingQueue::push(std::string text) {
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) return false;
    m_texts.push_back(std::move(text));
  }
  // A full channel refuses this ring, which loses nothing: the one already waiting makes take()
  // look again.
  m_doorbell.try_send(boost::system::error_code{});
  return true;
}

void OutgoingQueue::close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
  }
  m_doorbell.try_send(boost::system::error_code{});
}

bool OutgoingQueue::closed() const {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

asio::awaitable<std::optional<std::string>> OutgoingQueue::take() {
  while (true) {
    {
      std::lock_guard lock(m_mutex);
      if (!m_texts.empty()) {
        std::string text = std::move(m_texts.front());
        m_texts.pop_front();
        co_return text;
      }
      if (m_closed) co_return std::nullopt;
    }
    auto [ec] = co_await m_doorbell.async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::nullopt;
  }
}

}  // namespace tressival::extension_bridge
