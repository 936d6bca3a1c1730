#pragma once

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "extension_bridge/outgoing_queue.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tressival::extension_bridge {

// Carries one JSON value to one waiting request. Closed without a value when its table goes away.
using ReplySlot = asio::experimental::concurrent_channel<void(boost::system::error_code, Json)>;

// The requests still awaiting the extension, by `requestId`. Each entry remembers the session whose
// queue carried the request, so that a session's end answers its own requests and no one else's.
class PendingRequests {
 public:
  ~PendingRequests();

  // Queues `text` on `queue` and enters the request, as one step: a session that ends meanwhile either
  // sees the entry and answers it, or has closed its queue and the request fails here.
  Result<void> enter_and_queue(const std::string& request_id, std::shared_ptr<ReplySlot> slot,
                               const std::shared_ptr<OutgoingQueue>& queue, std::string text);

  // Removes the entry and hands it the value; false when no request awaits that id.
  bool deliver(const std::string& request_id, Json value);
  void remove(const std::string& request_id);

  // Closes the session's queue and answers each of its requests with answer(requestId); then calls
  // `while_held` before the table is released.
  void end_session(OutgoingQueue& queue, const std::function<Json(const std::string&)>& answer,
                   const std::function<void()>& while_held);

  std::size_t size() const;
  bool contains(const std::string& request_id) const;

 private:
  struct Entry {
    std::shared_ptr<ReplySlot> slot;
    const OutgoingQueue* session;
  };
  mutable std::mutex m_mutex;
  std::unordered_map<std::string, Entry> m_entries;
};

}  // namespace tressival::extension_bridge
