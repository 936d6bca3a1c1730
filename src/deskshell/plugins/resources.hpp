#pragma once

// Handles the page holds on shell objects (an open store, a found update), by resource id. The page
// drops one with `plugin:resources|close`.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "deskshell/plugin.hpp"

namespace deskshell {

class ResourceTable {
 public:
  using Rid = std::uint64_t;

  template <class T>
  Rid add(std::shared_ptr<T> resource) {
    std::lock_guard lock(m_mutex);
    const Rid rid = m_next++;
    m_items[rid] = Item{std::static_pointer_cast<void>(resource), &typeid(T)};
    return rid;
  }
  // None when the id is unknown, closed, or names a resource of another kind.
  template <class T>
  std::shared_ptr<T> get(Rid rid) const {
    std::lock_guard lock(m_mutex);
    auto it = m_items.find(rid);
    if (it == m_items.end() || *it->second.type != typeid(T)) return nullptr;
    return std::static_pointer_cast<T>(it->second.ptr);
  }
  bool close(Rid rid);

 private:
  struct Item {
    std::shared_ptr<void> ptr;
    const std::type_info* type;
  };
  mutable std::mutex m_mutex;
  std::map<Rid, Item> m_items;
  Rid m_next = 1;
};

// `plugin:resources|close {rid}`.
std::unique_ptr<Plugin> make_resources_plugin(std::shared_ptr<ResourceTable> resources);

}  // namespace deskshell
