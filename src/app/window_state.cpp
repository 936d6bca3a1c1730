/*
 * Restores the main window's geometry at start and records later changes. The stored numbers are
 * read, fitted to a monitor by the pure function `restored_geometry` and applied to the window,
 * after which a handler saves each accepted move or resize. All arithmetic is in logical pixels,
 * so physical values are first divided by a scale factor. Saving is best effort: a store that
 * cannot be opened is passed over.
 */
#include "app/window_state.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "app/setup_steps.hpp"
#include "deskshell/app.hpp"

namespace tressival::app {
namespace {

std::optional<double> number_member(const deskshell::Store& store, const char* key) {
  auto v = store.get(key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

Json number_json(double v) {
  // JSON has no NaN or infinity. The null written instead is read back by `number_member` as
  // absent.
  return std::isfinite(v) ? Json(v) : Json(nullptr);
}

// The right and bottom edges are outside, so with two monitors side by side, the first 1440 wide,
// x = 1440 belongs to the second alone.
bool contains(const Screen& s, double x, double y) {
  return x >= s.x && x < s.x + s.width && y >= s.y && y < s.y + s.height;
}

Result<std::shared_ptr<deskshell::Store>> open_store(const AppHandle& app) {
  auto stores = app.service<deskshell::StoreService>();
  if (!stores) return err("no key-value store in this run");
  return stores->open(kWindowStateStore);
}

void record(const AppHandle& app, const char* first, const char* second, std::pair<double, double> values) {
  auto store = open_store(app);
  if (!store) return;
  (*store)->set(first, number_json(values.first));
  (*store)->set(second, number_json(values.second));
}

}  // namespace

// A monitor of 2880 x 1800 physical pixels at scale 2 becomes 1440 x 900.
Screen logical_screen(const deskshell::Monitor& m) {
  const double s = m.scale_factor;
  return Screen{m.position.x / s, m.position.y / s, m.size.width / s, m.size.height / s, s};
}

StoredWindowState read_window_state(const deskshell::Store& store) {
  return StoredWindowState{number_member(store, "width"), number_member(store, "height"),
                           number_member(store, "x"), number_member(store, "y")};
}

WindowGeometry restored_geometry(const StoredWindowState& stored, const Screen& current,
                                 const std::vector<Screen>& screens) {
  // A lone x or y is ignored; the window is then centred on the current screen. The same holds for
  // a lone width or height below, which gives the default size.
  const bool has_position = stored.x && stored.y;
  Screen s = current;
  if (has_position) {
    auto home = std::find_if(screens.begin(), screens.end(),
                             [&](const Screen& c) { return contains(c, *stored.x, *stored.y); });
    if (home != screens.end()) s = *home;
  }

  WindowGeometry g;
  if (stored.width && stored.height) {
    // The minimum is applied last and so wins over the screen. On a 1440-wide screen a stored 3000
    // becomes 1440 and 500 becomes 900; on an 800-wide one the width is still 900.
    g.size.width = std::max(std::min(*stored.width, s.width), 900.0);
    g.size.height = std::max(std::min(*stored.height, s.height), 600.0);
  } else {
    // 90% of the screen within fixed limits: 1440 x 900 gives 1296 x 810, while 2560 x 1440 would
    // give 2304 x 1296 and is cut to 1600 x 1000.
    g.size.width = std::max(std::min(0.9 * s.width, 1600.0), 900.0);
    g.size.height = std::max(std::min(0.9 * s.height, 1000.0), 600.0);
  }
  if (has_position) {
    // On a 1440 x 900 screen at the origin, x = 1400 is pulled back to 1240 and y = 850 to 800,
    // which leaves 200 and 100 pixels inside.
    g.position.x = std::min(std::max(*stored.x, s.x), s.x + s.width - 200);
    g.position.y = std::min(std::max(*stored.y, s.y), s.y + s.height - 100);
  } else {
    // A 1296-wide window on a 1440-wide screen starts 72 in. A window wider than the screen would
    // get a negative offset, so it starts at the screen's edge instead.
    g.position.x = s.x + std::max((s.width - g.size.width) / 2, 0.0);
    g.position.y = s.y + std::max((s.height - g.size.height) / 2, 0.0);
  }
  return g;
}

std::optional<std::pair<double, double>> recorded_size(deskshell::PhysicalSize size, double scale) {
  const double w = size.width / scale;
  const double h = size.height / scale;
  // Written as a negated test so that NaN, which fails every comparison, is refused as well.
  if (!(w > 100 && h > 100)) return std::nullopt;
  return std::pair{w, h};
}

std::optional<std::pair<double, double>> recorded_position(deskshell::PhysicalPosition position,
                                                           double scale) {
  const double x = position.x / scale;
  const double y = position.y / scale;
  if (!(x > -200 && y > -200)) return std::nullopt;
  return std::pair{x, y};
}

void save_window_state(const std::shared_ptr<AppHandle>& app, double scale,
                       const deskshell::WindowEvent& event) {
  using Kind = deskshell::WindowEvent::Kind;
  if (event.kind == Kind::Resized) {
    if (auto v = recorded_size(event.size, scale)) record(*app, "width", "height", *v);
  } else if (event.kind == Kind::Moved) {
    if (auto v = recorded_position(event.position, scale)) record(*app, "x", "y", *v);
  }
}

deskshell::Window* main_window(const AppHandle& app) {
  auto shell = app.service<deskshell::App>();
  return shell ? shell->window("main") : nullptr;
}

void restore_window_state(const std::shared_ptr<AppHandle>& app) {
  auto store = open_store(*app);
  if (!store) {
    // Leaving here also skips the handler at the end, so this run records no moves or resizes.
    spdlog::warn("[window-state] Failed to load store, using default sizing: {}", store.error());
    return;
  }
  deskshell::Window* window = main_window(*app);
  if (!window) return;

  Screen current = kFallbackScreen;
  // Both a failed query and an answer without a monitor keep the fallback screen.
  if (auto monitor = window->current_monitor(); monitor && *monitor) current = logical_screen(**monitor);
  std::vector<Screen> screens;
  // The shell can be used unchecked, since `main_window` found a window through it just above.
  if (auto* desktop = app->service<deskshell::App>()->desktop())
    for (const auto& m : desktop->monitors()) screens.push_back(logical_screen(m));
  spdlog::info("[window] Screen: {}x{} logical (scale={})", current.width, current.height, current.scale);

  const WindowGeometry g = restored_geometry(read_window_state(**store), current, screens);
  spdlog::info("[window] Restoring size: {}x{} logical", g.size.width, g.size.height);
  (void)window->set_size(g.size);
  (void)window->set_position(g.position);

  // The window keeps the handler, so the handle is held weakly and events after its end are
  // ignored.
  std::weak_ptr<AppHandle> weak = app;
  window->on_window_event([weak, scale = current.scale](deskshell::WindowEvent& e) {
    if (auto a = weak.lock()) save_window_state(a, scale, e);
  });
}

}  // namespace tressival::app
