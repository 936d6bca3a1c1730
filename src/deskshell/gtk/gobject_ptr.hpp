#pragma once

#include <glib-object.h>

#include <utility>

namespace deskshell::gtk {

// Owns one reference of a GObject.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller already owns.
  static GObjectPtr adopt(T* p) { return GObjectPtr(p); }
  // Adds a reference of its own.
  static GObjectPtr ref(T* p) { return GObjectPtr(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }

  GObjectPtr(const GObjectPtr& o) : m_p(o.m_p ? static_cast<T*>(g_object_ref(o.m_p)) : nullptr) {}
  GObjectPtr(GObjectPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr o) noexcept {
    std::swap(m_p, o.m_p);
    return *this;
  }
  ~GObjectPtr() {
    if (m_p) g_object_unref(m_p);
  }

  T* get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  explicit GObjectPtr(T* p) : m_p(p) {}
  T* m_p = nullptr;
};

}  // namespace deskshell::gtk
