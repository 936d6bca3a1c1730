// Runs one command through the real dispatcher with the real application state, without a window.
// The answer goes to stdout as JSON (an error text to stderr, exit code 1); every event the call emits
// goes to stderr as one line {"event":...,"payload":...}.
//
// --bridge[=SECONDS] starts the extension bridge in this process first and waits up to SECONDS (30 when
// not given) for an extension to authenticate before making the call; --bridge-ports=P1,P2,... replaces
// the bridge's fixed ports (0 binds an ephemeral one). Without --bridge the bridge state exists but
// nothing listens, so bridge commands answer their own "not connected" texts.

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/error_reporting.hpp"
#include "app/otel.hpp"
#include "app/state.hpp"
#include "deskshell/plugins/fixed_answer_dialogs.hpp"
#include "extension_bridge/bridge_files.hpp"
#include "extension_bridge/startup.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/runtime.hpp"

using namespace tressival;

namespace {

int usage() {
  std::fprintf(
      stderr, "usage: tressival-invoke [--bridge[=SECONDS]] [--bridge-ports=P1,P2,...] NAME ['JSON-ARGS']\n");
  return 2;
}

// Whole non-negative numbers only; none for anything else.
std::optional<unsigned long> parse_number(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
    return std::nullopt;
  return std::stoul(text);
}

std::optional<std::vector<std::uint16_t>> parse_ports(const std::string& list) {
  std::vector<std::uint16_t> ports;
  std::size_t start = 0;
  while (start <= list.size()) {
    auto comma = list.find(',', start);
    auto n = parse_number(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!n || *n > 65535) return std::nullopt;
    ports.push_back(static_cast<std::uint16_t>(*n));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return ports;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  std::string args_text = "{}";
  int positional = 0;
  std::optional<std::chrono::seconds> bridge_wait;
  std::optional<std::vector<std::uint16_t>> bridge_ports;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") return usage();
    if (a == "--bridge") {
      bridge_wait = std::chrono::seconds(30);
      continue;
    }
    if (a.starts_with("--bridge=")) {
      auto n = parse_number(a.substr(9));
      if (!n) return usage();
      bridge_wait = std::chrono::seconds(*n);
      continue;
    }
    if (a.starts_with("--bridge-ports=")) {
      bridge_ports = parse_ports(a.substr(15));
      if (!bridge_ports) return usage();
      continue;
    }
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
  std::condition_variable extension_connected;
  bool connected = false;
  auto handle = std::make_shared<app::AppHandle>(runtime, [&](const std::string& event, const Json& payload) {
    Json line = {{"event", event}, {"payload", payload}};
    std::lock_guard lock(out_mutex);
    std::cerr << line.dump() << std::endl;
    if (event == "bridge-state" && payload.value("state", "") == "CONNECTED") {
      connected = true;
      extension_connected.notify_all();
    }
  });
  handle->manage_app_state(app::app_state_new());
  // Without a window the only answers to a dialog (such as the bridge's question about a new extension)
  // are the fixed ones a test run gives.
  if (auto fixed = deskshell::fixed_answer_dialogs_from_env()) {
    if (*fixed)
      handle->provide<deskshell::Dialogs>(**fixed);
    else
      std::fprintf(stderr, "tressival-invoke: %s\n", fixed->error().c_str());
  }

  if (bridge_wait) {
    auto options = extension_bridge::default_bridge_options();
    if (bridge_ports) options.ports = *bridge_ports;
    extension_bridge::start_bridge(handle, std::move(options));
    std::unique_lock lock(out_mutex);
    extension_connected.wait_for(lock, *bridge_wait, [&] { return connected; });
  } else {
    handle->manage_bridge_state(extension_bridge::new_bridge_state(handle));
  }

  std::promise<app::CommandResult> answered;
  auto future = answered.get_future();
  app::CommandCall call{.name = name, .args = std::move(*args), .app = handle};
  bool registered =
      app::invoke_handler(std::move(call), [&](app::CommandResult r) { answered.set_value(std::move(r)); });
  if (!registered) {
    std::cerr << app::command_not_found_text(name) << std::endl;
    return 1;
  }
  app::CommandResult result = future.get();
  if (bridge_wait) extension_bridge::remove_pid_files(handle.get());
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
  // The text the page would get: the answer may hold parts as their text, which only json_text writes.
  std::cout << support::json_text(*result) << std::endl;
  return 0;
}
