#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "configuration/context.hpp"
#include "deskshell/app.hpp"
#include "deskshell/plugins/desktop.hpp"
#include "support/result.hpp"

namespace deskshell {
class LoopbackServer;
}

namespace tressival::app {

struct StartOptions {
  // Test use only: serve the page and the shell's channel on loopback (port 0: any free port). Without
  // `automation` no window is opened.
  std::optional<std::uint16_t> serve_loopback;
  // Test use only: let WebKit's WebDriver drive the window.
  bool automation = false;
  bool help = false;
};

Result<StartOptions> parse_start_options(int argc, const char* const* argv);
std::string usage_text();

inline constexpr const char* kContextThreadName = "generated deskshell context creation";
inline constexpr std::size_t kContextThreadStack = 8u * 1024 * 1024;

// What differs between the real start and a test of it.
struct StartPlatform {
  std::function<std::unique_ptr<deskshell::AppBuilder>(const StartOptions&)> make_builder;
  std::function<configuration::Context(deskshell::AssetTable, const configuration::DeploymentSettings&)>
      build_context = configuration::create_context_closure;
  std::size_t context_stack = kContextThreadStack;
  // The desktop's dialogs, notifications, keyring and launcher; none: plugins that need them refuse.
  std::function<deskshell::DesktopBackends(const StartOptions&)> make_backends;
  // The real start ends the process as soon as the loop ends, without waiting for blocking work still
  // running on the runtime's pools; tests tear everything down instead.
  bool end_process_on_exit = false;
};

// Runs `build` on a thread of its own with the given stack and waits for it. Fails with
// "unable to create thread with 8MiB stack: …" when the thread cannot be made; a builder that throws
// reports `panicked`.
struct ContextOutcome {
  std::optional<configuration::Context> context;
  bool panicked = false;
};
Result<ContextOutcome> build_context_on_thread(const std::function<configuration::Context()>& build,
                                               std::size_t stack_size);

// The start-up in its fixed order, then the event loop; answers the exit code (101 when the start fails).
int run_startup(const StartOptions& options, const StartPlatform& platform);

}  // namespace tressival::app
