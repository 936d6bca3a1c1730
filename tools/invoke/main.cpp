// Runs one command through the real dispatcher with the real application state, without a window.
// The answer goes to stdout as JSON (an error text to stderr, exit code 1); every event the call emits
// goes to stderr as one line {"event":...,"payload":...}.

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <string>

#include "app/dispatcher.hpp"
#include "app/error_reporting.hpp"
#include "app/otel.hpp"
#include "app/state.hpp"
#include "support/json.hpp"
#include "support/runtime.hpp"

using namespace tressival;

namespace {

int usage() {
  std::fprintf(stderr, "usage: tressival-invoke NAME ['JSON-ARGS']\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  std::string args_text = "{}";
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") return usage();
    if (positional == 0) {
      name = a;
    } else if (positional == 1) {
      args_text = a;
    } else {
      return usage();
    }
    ++positional;
  }
  if (name.empty()) return usage();

  // Telemetry only when asked for, so that the tool's output stays what its callers expect.
  const bool telemetry = app::process_env("SENTRY_DSN_NATIVE") || app::process_env("HONEYCOMB_API_KEY");
  if (telemetry) app::init_error_reporting();

  spdlog::set_default_logger(spdlog::stderr_color_mt("tressival"));
  spdlog::set_pattern("%v");
  if (telemetry) app::init_otel();

  auto args = support::parse_json_strict(args_text);
  if (!args || !args->is_object()) {
    std::fprintf(stderr, "tressival-invoke: the arguments must be one JSON object: %s\n",
                 args ? "not an object" : args.error().c_str());
    return 2;
  }

  support::Runtime runtime;
  std::mutex out_mutex;
  auto handle = std::make_shared<app::AppHandle>(runtime, [&](const std::string& event, const Json& payload) {
    Json line = {{"event", event}, {"payload", payload}};
    std::lock_guard lock(out_mutex);
    std::cerr << line.dump() << std::endl;
  });
  handle->manage_app_state(app::app_state_new());

  std::promise<app::CommandResult> answered;
  auto future = answered.get_future();
  app::CommandCall call{.name = name, .args = std::move(*args), .app = handle};
  bool registered = app::invoke_handler(std::move(call), [&](app::CommandResult r) { answered.set_value(std::move(r)); });
  if (!registered) {
    std::cerr << app::command_not_found_text(name) << std::endl;
    return 1;
  }
  app::CommandResult result = future.get();
  runtime.stop();
  if (telemetry) {
    // The span and the error report of the call leave before the process does (bounded waits).
    app::shutdown_otel();
    app::shutdown_error_reporting();
  }
  std::lock_guard lock(out_mutex);
  if (!result) {
    std::cerr << result.error() << std::endl;
    return 1;
  }
  std::cout << result->dump() << std::endl;
  return 0;
}
