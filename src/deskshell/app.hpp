#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "configuration/context.hpp"
#include "deskshell/desktop.hpp"
#include "deskshell/event_bus.hpp"
#include "deskshell/ipc.hpp"
#include "deskshell/plugin.hpp"
#include "deskshell/window.hpp"

namespace deskshell {

// The running application, as the program's setup and handlers see it.
class App {
 public:
  virtual ~App() = default;

  virtual Window* window(std::string_view label) = 0;
  // Menu, tray and global shortcuts; null when the application has no desktop (window-less runs).
  virtual Desktop* desktop() { return nullptr; }
  // Ends the event loop (from any thread); `run` then returns the code and the process ends with it.
  virtual void exit(int code) = 0;
  // Runs `fn` on the main thread (from any thread).
  virtual void post(std::function<void()> fn) = 0;
  virtual EventBus& events() = 0;
  virtual Router& router() = 0;
  virtual const tressival::configuration::Context& context() const = 0;

  // Runs the setup step once the loop is ready, then the loop until `exit`; answers the exit code.
  virtual int run() = 0;
};

using SetupHook = std::function<Result<void>(App&)>;

// The text with which a failed setup step stops the start.
std::string setup_failure_text(std::string_view error);

// Collects what the application is built with; the platform builds it.
class AppBuilder {
 public:
  virtual ~AppBuilder() = default;

  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  AppBuilder& invoke_handler(ProgramHandler handler);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& events(std::shared_ptr<EventBus> bus);

  virtual Result<std::unique_ptr<App>> build(tressival::configuration::Context context) = 0;

 protected:
  std::vector<std::unique_ptr<Plugin>> m_plugins;
  ProgramHandler m_program;
  SetupHook m_setup;
  std::shared_ptr<EventBus> m_events;
};

}  // namespace deskshell
