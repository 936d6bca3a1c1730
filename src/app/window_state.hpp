#pragma once

// The main window's size and position: restored at start within the monitors' bounds from the store
// file "window-state.json", and recorded there on every later move and resize.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/app_handle.hpp"
#include "deskshell/services.hpp"
#include "deskshell/window.hpp"

namespace tressival::app {

inline constexpr const char* kWindowStateStore = "window-state.json";

// One monitor in logical pixels; `scale` is physical pixels per logical pixel.
struct Screen {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double scale = 1;
};
// Assumed when no monitor can be found.
inline constexpr Screen kFallbackScreen{0, 0, 1440, 900, 2.0};

Screen logical_screen(const deskshell::Monitor& monitor);

// The stored members; one that is not a JSON number counts as absent.
struct StoredWindowState {
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> x;
  std::optional<double> y;
};
StoredWindowState read_window_state(const deskshell::Store& store);

struct WindowGeometry {
  deskshell::LogicalSize size;
  deskshell::LogicalPosition position;
};

// Where the window opens. It goes back to the monitor among `screens` that holds the stored position,
// else onto `current` (the one it is on now); at least 200 x 100 logical pixels of it stay on screen.
WindowGeometry restored_geometry(const StoredWindowState& stored, const Screen& current,
                                 const std::vector<Screen>& screens);

// What a resize or move records ({width, height} or {x, y} in logical pixels); none for the sizes and
// positions of a minimised window.
std::optional<std::pair<double, double>> recorded_size(deskshell::PhysicalSize size, double scale);
std::optional<std::pair<double, double>> recorded_position(deskshell::PhysicalPosition position,
                                                           double scale);

// The saving handler of the main window, with the scale found when it was installed.
void save_window_state(const std::shared_ptr<AppHandle>& app, double scale,
                       const deskshell::WindowEvent& event);

// The window "main" of the running shell; null without one.
deskshell::Window* main_window(const AppHandle& app);

}  // namespace tressival::app
