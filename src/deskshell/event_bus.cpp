/*
 * Queues events from any thread and hands them to the attached pages in batches on the main
 * thread. An emission serialises its payload, joins the queue and posts a delivery task unless one
 * is already waiting; that task takes the whole queue, looks up the recipients of each event and
 * calls each page once with its share. One mutex guards the pages, listeners, queue and poster,
 * and it is released before the poster or a page is called.
 */
#include "deskshell/event_bus.hpp"

#include <algorithm>
#include <cctype>

#include "support/json_text.hpp"

namespace deskshell {

using tressival::err;

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  return true;
}

void EventBus::set_poster(Post post) {
  std::lock_guard lock(m_mutex);
  m_post = std::move(post);
}

void EventBus::attach(const std::shared_ptr<EventTarget>& target, Delivery delivery) {
  std::lock_guard lock(m_mutex);
  // Attaching a page again replaces its entry and drops its listeners. The bare pointer is only a
  // key; the weak one leaves the page's lifetime to its owner.
  m_targets[target.get()] = Attached{target, delivery, {}};
}

void EventBus::detach(const EventTarget* target) {
  std::lock_guard lock(m_mutex);
  m_targets.erase(target);
}

Result<std::uint64_t> EventBus::listen(const EventTarget* target, const std::string& event) {
  if (!valid_event_name(event))
    return err("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  std::lock_guard lock(m_mutex);
  auto it = m_targets.find(target);
  if (it == m_targets.end()) return err("this page does not receive events");
  // Ids come from one counter for all pages and events, so none is handed out twice.
  const std::uint64_t id = m_next_id++;
  it->second.listeners[event].insert(id);
  return id;
}

void EventBus::unlisten(const EventTarget* target, const std::string& event, std::uint64_t id) {
  std::lock_guard lock(m_mutex);
  auto it = m_targets.find(target);
  if (it == m_targets.end()) return;
  auto l = it->second.listeners.find(event);
  if (l == it->second.listeners.end()) return;
  l->second.erase(id);
  // Empty sets are removed because recipients() takes the mere presence of the event's name as a
  // sign that somebody listens.
  if (l->second.empty()) it->second.listeners.erase(l);
}

void EventBus::forget_listeners(const EventTarget* target) {
  std::lock_guard lock(m_mutex);
  if (auto it = m_targets.find(target); it != m_targets.end()) it->second.listeners.clear();
}

std::vector<std::shared_ptr<EventTarget>> EventBus::recipients(const std::optional<std::string>& label,
                                                               const std::string& event) {
  std::vector<std::shared_ptr<EventTarget>> out;
  std::lock_guard lock(m_mutex);
  for (auto& [key, a] : m_targets) {
    auto t = a.target.lock();
    // A page that has died but was not detached is passed over.
    if (!t) continue;
    if (label && t->label() != *label) continue;
    if (a.delivery == Delivery::Listened && !a.listeners.contains(event)) continue;
    out.push_back(std::move(t));
  }
  return out;
}

void EventBus::post_delivery(std::optional<std::string> label, const std::string& event,
                             const Json& payload) {
  // Serialised once here: a payload with broken UTF-8 is repaired rather than lost.
  std::string text = tressival::support::json_text(payload);
  Post post;
  {
    std::lock_guard lock(m_mutex);
    if (!m_post) return;
    m_queued.push_back(Queued{std::move(label), event, std::move(text)});
    // The task already posted will take this event along, so a burst of 100 emissions costs one
    // task as long as the main thread has not started it.
    if (m_delivery_posted) return;
    m_delivery_posted = true;
    post = m_post;
  }
  // Posted outside the lock: a poster that ran the task at once would otherwise block in
  // deliver_queued() on the same mutex. The task holds a bare `this`, so the bus must outlive it.
  post([this] { deliver_queued(); });
}

void EventBus::deliver_queued() {
  std::vector<Queued> queued;
  {
    std::lock_guard lock(m_mutex);
    queued.swap(m_queued);
    // Cleared under the same lock as the swap, so an event is either in this batch or posts a new
    // task; none is left waiting without one.
    m_delivery_posted = false;
  }
  std::vector<std::pair<std::shared_ptr<EventTarget>, std::vector<PageEvent>>> pages;
  // Recipients are looked up now, not at emission, so a listener added in between still gets the
  // event. With A for all, B for "x" and C for all, page "x" gets A, B, C in one call and another
  // page A, C.
  for (const auto& q : queued)
    for (auto& t : recipients(q.label, q.event)) {
      auto page = std::find_if(pages.begin(), pages.end(), [&](const auto& p) { return p.first == t; });
      if (page == pages.end()) page = pages.insert(pages.end(), {std::move(t), {}});
      // PageEvent only refers to the strings in `queued`, which therefore must stay unchanged
      // until every page has been called.
      page->second.push_back(PageEvent{q.event, q.payload_json});
    }
  for (const auto& [target, events] : pages) target->deliver_all(events);
}

void EventBus::emit(const std::string& event, const Json& payload) {
  post_delivery(std::nullopt, event, payload);
}

void EventBus::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  post_delivery(label, event, payload);
}

}  // namespace deskshell
