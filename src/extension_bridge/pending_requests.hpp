#pragma once

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "extension_bridge/clock.hpp"
#include "extension_bridge/outgoing_queue.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tressival::extension_bridge {

// Carries one JSON value to one waiting request. Closed without a value when its table goes away; sent
// `asio::error::timed_out` when its deadline passes first.
using ReplySlot = asio::experimental::concurrent_channel<void(boost::system::error_code, Json)>;

// When a request stops waiting: at `at`, measured by `clock`, its slot is sent a time-out unless a reply
// came first. The alarm that watches it sleeps on `executor`.
struct RequestDeadline {
  std::shared_ptr<Clock> clock;
  asio::any_io_executor executor;
  Clock::time_point at;
};

// The requests still awaiting the extension, by `requestId`. Each entry remembers the session whose
// queue carried the request, so that a session's end answers its own requests and no one else's.
//
// Deadlines are watched by as few sleeping alarms as cover them: a request starts one only when none is
// armed at or before its own deadline, and an alarm that rings arms itself again for the earliest entry
// left. Requests with the usual time limit, one after another, start none after the first and cancel
// nothing when their replies come.
class PendingRequests {
 public:
  PendingRequests();
  ~PendingRequests();

  // Queues `text` on `queue` and enters the request, as one step: a session that ends meanwhile either
  // sees the entry and answers it, or has closed its queue and the request fails here.
  Result<void> enter_and_queue(const std::string& request_id, std::shared_ptr<ReplySlot> slot,
                               const std::shared_ptr<OutgoingQueue>& queue, std::string text,
                               std::optional<RequestDeadline> deadline = std::nullopt);

  // Removes the entry and hands it the value; false when no request awaits that id.
  bool deliver(const std::string& request_id, Json value);
  void remove(const std::string& request_id);

  // Closes the session's queue and answers each of its requests with answer(requestId); then calls
  // `while_held` before the table is released.
  void end_session(OutgoingQueue& queue, const std::function<Json(const std::string&)>& answer,
                   const std::function<void()>& while_held);

  std::size_t size() const;
  bool contains(const std::string& request_id) const;

  struct Table;

 private:
  // Shared with the alarms, which may sleep on after the bridge has gone.
  std::shared_ptr<Table> m_table;
};

}  // namespace tressival::extension_bridge
