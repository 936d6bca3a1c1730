/*
 * Turns the command line into an exit code or a running program. Bad options print the error and
 * usage to standard error and return 2, and a help request prints to standard output and returns
 * 0. Otherwise run_startup gets the options and a platform whose callbacks choose between windowed
 * and headless parts.
 */
#include "app/run.hpp"

#include <cstdio>

#include "app/startup.hpp"
#include "deskshell/gtk/desktop_backends.hpp"
#include "deskshell/headless_app.hpp"
#include "deskshell/platform.hpp"
#include "support/known_folders.hpp"

namespace tressival::app {

int run(int argc, char** argv) {
  auto options = parse_start_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "tressival: %s\n%s", options.error().c_str(), usage_text().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  StartPlatform platform;
  platform.make_builder = [](const StartOptions& o) -> std::unique_ptr<deskshell::AppBuilder> {
    // Loopback serving goes without a window unless automation is also asked for. make_backends
    // below uses the same condition, and the two must stay in step.
    if (o.serve_loopback && !o.automation) return deskshell::make_headless_app_builder();
    deskshell::WindowAppOptions window;
    window.automation = o.automation;
    if (auto dir = support::app_data_dir()) window.data_dir = *dir / "webview";
    return deskshell::make_window_app_builder(window);
  };
  platform.make_backends = [](const StartOptions& o) {
    return deskshell::make_desktop_backends(/*windowed=*/!(o.serve_loopback && !o.automation));
  };
  platform.end_process_on_exit = true;
  return run_startup(*options, platform);
}

}  // namespace tressival::app
