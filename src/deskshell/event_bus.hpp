#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace deskshell {

using tressival::Json;
using tressival::Result;

// One event as a page receives it.
struct PageEvent {
  const std::string& event;
  const std::string& payload_json;
};

// One page that receives events: a web view of a window, or a page on the loopback test transport.
class EventTarget {
 public:
  virtual ~EventTarget() = default;
  virtual const std::string& label() const = 0;
  // Runs on the main thread.
  virtual void deliver(const std::string& event, const std::string& payload_json) = 0;
  // The events that were waiting together, in their order; a page that can takes them in one go.
  virtual void deliver_all(std::span<const PageEvent> events) {
    for (const auto& e : events) deliver(e.event, e.payload_json);
  }
};

// Listened: only events the page registered a listener for. Everything: the page filters for itself.
enum class Delivery { Listened, Everything };

// Letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name);

// Carries events to the pages. `emit` may be called from any thread; delivery always happens on the
// main thread, in the order of emission.
class EventBus {
 public:
  using Post = std::function<void(std::function<void()>)>;

  // Until a poster is set (the application is not built yet) events go nowhere.
  void set_poster(Post post);

  void attach(const std::shared_ptr<EventTarget>& target, Delivery delivery);
  void detach(const EventTarget* target);

  Result<std::uint64_t> listen(const EventTarget* target, const std::string& event);
  void unlisten(const EventTarget* target, const std::string& event, std::uint64_t id);
  // The page was reloaded: its listeners are gone with it.
  void forget_listeners(const EventTarget* target);

  void emit(const std::string& event, const Json& payload);
  void emit_to(const std::string& label, const std::string& event, const Json& payload);

 private:
  struct Attached {
    std::weak_ptr<EventTarget> target;
    Delivery delivery;
    std::map<std::string, std::set<std::uint64_t>> listeners;
  };

  struct Queued {
    std::optional<std::string> label;
    std::string event;
    std::string payload_json;
  };

  void post_delivery(std::optional<std::string> label, const std::string& event, const Json& payload);
  void deliver_queued();
  std::vector<std::shared_ptr<EventTarget>> recipients(const std::optional<std::string>& label,
                                                       const std::string& event);

  mutable std::mutex m_mutex;
  Post m_post;
  // Events emitted while the main thread is busy wait here and go out together in one posted task.
  std::vector<Queued> m_queued;
  bool m_delivery_posted = false;
  std::map<const EventTarget*, Attached> m_targets;
  std::uint64_t m_next_id = 1;
};

}  // namespace deskshell
