#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace deskshell {

using tressival::Result;

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
};

struct Monitor {
  PhysicalSize size;
  PhysicalPosition position;
  double scale_factor = 1.0;
};

struct WindowEvent {
  enum class Kind { Moved, Resized, CloseRequested, Destroyed, Focused };
  Kind kind;
  PhysicalPosition position;  // Moved
  PhysicalSize size;          // Resized
  bool focused = false;       // Focused

  // On CloseRequested: keep the window (the handler hides it instead).
  void prevent_close() { close_prevented = true; }
  bool close_prevented = false;
};

// One window of the running application. Every operation runs on the main thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> set_size(LogicalSize size) = 0;
  virtual Result<void> set_position(LogicalPosition position) = 0;
  virtual bool is_visible() const = 0;
  virtual double scale_factor() const = 0;
  // The monitor the window is on; none when it cannot be told.
  virtual Result<std::optional<Monitor>> current_monitor() const = 0;

  // Handlers run in the order they were added, on the main thread.
  virtual void on_window_event(std::function<void(WindowEvent&)> handler) = 0;
};

}  // namespace deskshell
