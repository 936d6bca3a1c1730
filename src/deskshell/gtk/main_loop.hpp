#pragma once

#include <glib.h>

#include <functional>
#include <utility>

namespace deskshell::gtk {

// Queued to the main loop from another thread, run at once from the main thread itself.
inline void post_to_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace deskshell::gtk
