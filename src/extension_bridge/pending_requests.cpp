#include "extension_bridge/pending_requests.hpp"

namespace tressival::extension_bridge {

PendingRequests::~PendingRequests() {
  for (auto& [id, entry] : m_entries) entry.slot->close();
}

Result<void> PendingRequests::enter_and_queue(const std::string& request_id, std::shared_ptr<ReplySlot> slot,
                                              const std::shared_ptr<OutgoingQueue>& queue, std::string text) {
  std::lock_guard lock(m_mutex);
  if (!queue->push(std::move(text))) return err("Failed to send message to extension");
  m_entries[request_id] = Entry{std::move(slot), queue.get()};
  return {};
}

bool PendingRequests::deliver(const std::string& request_id, Json value) {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(request_id);
  if (it == m_entries.end()) return false;
  // A requester that has gone leaves a full or closed slot; the value is then dropped.
  it->second.slot->try_send(boost::system::error_code{}, std::move(value));
  m_entries.erase(it);
  return true;
}

void PendingRequests::remove(const std::string& request_id) {
  std::lock_guard lock(m_mutex);
  m_entries.erase(request_id);
}

void PendingRequests::end_session(OutgoingQueue& queue, const std::function<Json(const std::string&)>& answer,
                                  const std::function<void()>& while_held) {
  std::lock_guard lock(m_mutex);
  queue.close();
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (it->second.session != &queue) {
      ++it;
      continue;
    }
    it->second.slot->try_send(boost::system::error_code{}, answer(it->first));
    it = m_entries.erase(it);
  }
  if (while_held) while_held();
}

std::size_t PendingRequests::size() const {
  std::lock_guard lock(m_mutex);
  return m_entries.size();
}

bool PendingRequests::contains(const std::string& request_id) const {
  std::lock_guard lock(m_mutex);
  return m_entries.contains(request_id);
}

}  // namespace tressival::extension_bridge
