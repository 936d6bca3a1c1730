#include "deskshell/event_bus.hpp"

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
    if (!t) continue;
    if (label && t->label() != *label) continue;
    if (a.delivery == Delivery::Listened && !a.listeners.contains(event)) continue;
    out.push_back(std::move(t));
  }
  return out;
}

void EventBus::post_delivery(std::optional<std::string> label, const std::string& event,
                             const Json& payload) {
  Post post;
  {
    std::lock_guard lock(m_mutex);
    post = m_post;
  }
  if (!post) return;
  // Serialised once here: a payload with broken UTF-8 is repaired rather than lost.
  std::string text = tressival::support::json_text(payload);
  post([this, label = std::move(label), event, text = std::move(text)] {
    for (const auto& t : recipients(label, event)) t->deliver(event, text);
  });
}

void EventBus::emit(const std::string& event, const Json& payload) {
  post_delivery(std::nullopt, event, payload);
}

void EventBus::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  post_delivery(label, event, payload);
}

}  // namespace deskshell
