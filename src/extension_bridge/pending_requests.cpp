/*
 * Matches replies to waiting requests by id and ends the waits that run out of time. A request is
 * queued and entered under the table's lock; after that its entry is taken out by whichever comes
 * first: a reply, its deadline, its session's end or the requester's own removal. Since each of
 * these erases the entry under the same lock, a slot is answered from the table at most once. The
 * alarms share ownership of the table and so can outlive the object.
 */
#include "extension_bridge/pending_requests.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <vector>

namespace tressival::extension_bridge {

struct PendingRequests::Table {
  struct Entry {
    std::shared_ptr<ReplySlot> slot;
    // Only compared with the ending session's queue, never dereferenced.
    const OutgoingQueue* session;
    std::optional<Clock::time_point> deadline;
  };
  std::mutex mutex;
  std::unordered_map<std::string, Entry> entries;
  // The times the sleeping alarms ring at.
  std::multiset<Clock::time_point> alarms;

  // Under the lock: whether an alarm is armed at or before `at`; if not, the caller's alarm is counted in.
  bool arm(Clock::time_point at) {
    // With an alarm at second 30, a request due at 40 starts none: the alarm rings at 30, finds it
    // and sleeps on until 40. A request due at 20 needs its own.
    if (!alarms.empty() && *alarms.begin() <= at) return false;
    alarms.insert(at);
    return true;
  }
};

namespace {

using Table = PendingRequests::Table;

// Sleeps until `at`, times out what is due and then either sleeps on for the earliest deadline
// left or ends.
asio::awaitable<void> run_alarm(std::shared_ptr<Table> table, std::shared_ptr<Clock> clock,
                                Clock::time_point at) {
  while (true) {
    const bool reached = co_await clock->sleep_until(at);
    std::vector<std::shared_ptr<ReplySlot>> due;
    std::optional<Clock::time_point> next;
    {
      std::lock_guard lock(table->mutex);
      // The alarm's own time goes first: left in, it would lie before the remaining deadlines and
      // arm() would refuse the next one.
      table->alarms.erase(table->alarms.find(at));
      if (reached) {
        const auto now = clock->now();
        for (auto it = table->entries.begin(); it != table->entries.end();) {
          const auto& deadline = it->second.deadline;
          if (deadline && *deadline <= now) {
            due.push_back(std::move(it->second.slot));
            it = table->entries.erase(it);
            continue;
          }
          if (deadline && (!next || *deadline < *next)) next = deadline;
          ++it;
        }
        // Another alarm that rings no later than `next` will take over, so this one can end.
        if (next && !table->arm(*next)) next.reset();
      }
    }
    // Sent after the lock is released; the entries are already erased, so a late reply finds
    // nothing to complete.
    for (auto& slot : due) slot->try_send(asio::error::timed_out, Json());
    if (!next) co_return;
    at = *next;
  }
}

}  // namespace

PendingRequests::PendingRequests() : m_table(std::make_shared<Table>()) {}

PendingRequests::~PendingRequests() {
  std::lock_guard lock(m_table->mutex);
  // Closing ends each wait with an error instead of leaving the requester suspended. Alarms still
  // asleep later find an empty table and end.
  for (auto& [id, entry] : m_table->entries) entry.slot->close();
  m_table->entries.clear();
}

Result<void> PendingRequests::enter_and_queue(const std::string& request_id, std::shared_ptr<ReplySlot> slot,
                                              const std::shared_ptr<OutgoingQueue>& queue, std::string text,
                                              std::optional<RequestDeadline> deadline) {
  bool start_alarm = false;
  {
    std::lock_guard lock(m_table->mutex);
    // Pushed while the table is locked, so even an immediate reply has to wait in deliver() until
    // the entry exists. A refused push leaves no entry behind.
    if (!queue->push(std::move(text))) return err("Failed to send message to extension");
    std::optional<Clock::time_point> at;
    if (deadline) at = deadline->at;
    m_table->entries[request_id] = Table::Entry{std::move(slot), queue.get(), at};
    start_alarm = deadline && m_table->arm(deadline->at);
  }
  if (start_alarm)
    asio::co_spawn(deadline->executor, run_alarm(m_table, deadline->clock, deadline->at), asio::detached);
  return {};
}

bool PendingRequests::deliver(const std::string& request_id, Json value) {
  std::lock_guard lock(m_table->mutex);
  auto it = m_table->entries.find(request_id);
  if (it == m_table->entries.end()) return false;
  // A requester that has gone leaves a full or closed slot; the value is then dropped.
  it->second.slot->try_send(boost::system::error_code{}, std::move(value));
  m_table->entries.erase(it);
  return true;
}

void PendingRequests::remove(const std::string& request_id) {
  std::lock_guard lock(m_table->mutex);
  m_table->entries.erase(request_id);
}

void PendingRequests::end_session(OutgoingQueue& queue, const std::function<Json(const std::string&)>& answer,
                                  const std::function<void()>& while_held) {
  // The lock is held throughout, so `answer` and `while_held` must not call back into this class:
  // the mutex is not recursive.
  std::lock_guard lock(m_table->mutex);
  queue.close();
  auto& entries = m_table->entries;
  for (auto it = entries.begin(); it != entries.end();) {
    if (it->second.session != &queue) {
      ++it;
      continue;
    }
    it->second.slot->try_send(boost::system::error_code{}, answer(it->first));
    it = entries.erase(it);
  }
  if (while_held) while_held();
}

std::size_t PendingRequests::size() const {
  std::lock_guard lock(m_table->mutex);
  return m_table->entries.size();
}

bool PendingRequests::contains(const std::string& request_id) const {
  std::lock_guard lock(m_table->mutex);
  return m_table->entries.contains(request_id);
}

}  // namespace tressival::extension_bridge
