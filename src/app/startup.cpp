/*
 * Reads the command line and brings the whole program up, from error reporting to the event loop
 * and back down. The runtime, the event bus and the application handle are created first, then the
 * services built on them, and the builder collects plugins, the command handler and the setup
 * step. The context is built on a separate thread with a large stack and handed to the builder,
 * which yields the application. Callbacks given to the shell hold the handle weakly. Failures
 * before the loop print to stderr and answer 101.
 */
#include "app/startup.hpp"

#include <fmt/format.h>
#include <pthread.h>
#include <spdlog/spdlog.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "app/dispatcher.hpp"
#include "app/error_reporting.hpp"
#include "app/setup.hpp"
#include "app/setup_steps.hpp"
#include "app/state.hpp"
#include "configuration/embedded_assets.hpp"
#include "deskshell/builtin_plugins.hpp"
#include "deskshell/loopback_server.hpp"
#include "deskshell/plugins.hpp"
#include "deskshell/plugins/asio_scheduler.hpp"
#include "deskshell/plugins/fixed_answer_dialogs.hpp"
#include "deskshell/plugins/process_control.hpp"
#include "deskshell/plugins/url_scope.hpp"
#include "support/json_text.hpp"
#include "support/known_folders.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace tressival::app {

std::string usage_text() {
  return "usage: tressival [--serve-loopback[=PORT]] [--automation]\n"
         "  --serve-loopback[=PORT]  test use: serve the page and the shell channel on 127.0.0.1\n"
         "                           (no window unless --automation is given too)\n"
         "  --automation             test use: let WebKit's WebDriver drive the window\n";
}

// Goes through the arguments from index 1 and stops at the first bad one with an error. A repeated
// port option simply overwrites the earlier value.
Result<StartOptions> parse_start_options(int argc, const char* const* argv) {
  StartOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      // Only sets the flag: parsing goes on, so an unknown argument after it still fails, and
      // showing the usage text is left to the caller.
      o.help = true;
    } else if (a == "--automation") {
      o.automation = true;
    } else if (a == "--serve-loopback") {
      // Port 0 is a present value, which differs from an empty optional: the server is wanted, on
      // any free port.
      o.serve_loopback = 0;
    } else if (a.rfind("--serve-loopback=", 0) == 0) {
      // 17 is the length of "--serve-loopback=", so `v` is what follows the equals sign.
      const std::string_view v = a.substr(17);
      unsigned port = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
      // The whole text has to be a number. "80x" stops the parse before the x and is refused, "-1"
      // does not parse as unsigned, and 70000 parses but exceeds 65535, which the narrowing below
      // would otherwise wrap to 4464.
      if (ec != std::errc() || end != v.data() + v.size() || v.empty() || port > 65535)
        return err(fmt::format("invalid port in {}", a));
      o.serve_loopback = static_cast<std::uint16_t>(port);
    } else {
      return err(fmt::format("unknown argument {}", a));
    }
  }
  return o;
}

namespace {

// Shared between the starting thread and the new one without a lock. The starter does not touch it
// between creating the thread and joining it.
struct ContextJob {
  const std::function<configuration::Context()>* build;
  ContextOutcome outcome;
};

void* context_thread_body(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  // The system keeps 15 bytes of a thread's name; named from inside, so the name holds from the start.
  pthread_setname_np(pthread_self(), std::string(kContextThreadName).substr(0, 15).c_str());
  // An exception must not leave a thread's start function, as that would terminate the process. It
  // becomes a flag here, and the context stays empty.
  try {
    job->outcome.context.emplace((*job->build)());
  } catch (...) {
    job->outcome.panicked = true;
  }
  return nullptr;
}

// The command channel's answer for a program command: the result as JSON text or its error text. The
// result is let go here, before the text travels on: a long answer is large in either form.
deskshell::Reply to_reply(CommandResult r) {
  if (!r) return err(r.error());
  const OrderedJson value = std::move(*r);
  return support::json_text(value);
}

// The platform's services behind the plugins, and the store, opener and process control that commands
// reach through the handle too.
deskshell::PluginServices plugin_services(const StartOptions& options, const StartPlatform& platform,
                                          std::shared_ptr<deskshell::EventBus> bus, support::Runtime& runtime,
                                          std::weak_ptr<AppHandle> weak_handle) {
  // Without a factory all backends start out empty, and the dialogs can still be filled in by the
  // fixed answers below.
  auto backends = platform.make_backends ? platform.make_backends(options) : deskshell::DesktopBackends{};
  // Test runs answer dialogs with a fixed choice; a value that cannot be read shows no dialog at all.
  if (auto fixed = deskshell::fixed_answer_dialogs_from_env()) {
    backends.dialogs = *fixed ? **fixed : nullptr;
    if (!*fixed) spdlog::error("[window] {}", fixed->error());
  }
  deskshell::PluginServices s;
  s.events = std::move(bus);
  auto scheduler = std::make_shared<deskshell::AsioScheduler>(runtime.executor(), runtime.blocking());
  // The file store writes through this scheduler, which runs on the runtime's executor and
  // blocking pool.
  s.stores = std::make_shared<deskshell::FileStoreService>(support::app_data_dir(), scheduler);
  s.dialogs = backends.dialogs;
  s.notifier = backends.notifier;
  s.secrets = backends.secrets;
  s.opener = std::make_shared<deskshell::ScopedOpener>(backends.launcher);
  // Relaunch and the updater name the same file: the one this process started from.
  const auto program_file = deskshell::running_program_file();
  if (!program_file) spdlog::warn("[updater] Cannot tell the program's own file: {}", program_file.error());
  deskshell::ProcessHooks hooks;
  // Hands out the lookup's result as it was at start, a failure included, so a caller still gets
  // the error.
  hooks.current_exe = [program_file] { return program_file; };
  // Ends through the shell when there is one, so that its loop can finish. Before the shell exists
  // or after it is gone, the process ends at once, without destructors or flushing of stdio
  // buffers.
  hooks.end = [weak_handle](int code) {
    auto h = weak_handle.lock();
    auto shell = h ? h->service<deskshell::App>() : nullptr;
    if (shell)
      shell->exit(code);
    else
      std::_Exit(code);
  };
  // Needs `s.stores`, so the store service has to be set before this line.
  s.process = std::make_shared<deskshell::SystemProcessControl>(s.stores, std::move(hooks));
  // A plain pointer into the runtime, which therefore has to outlive every holder of these
  // services.
  s.blocking_pool = &runtime.blocking();
  s.executor = runtime.executor();
  // Stays unset when the program's own file is unknown.
  if (program_file) s.update_target = *program_file;
  s.current_version = configuration::kVersion;
  return s;
}

}  // namespace

// The job lives on this function's stack and is passed by address, which holds only because the
// function joins the thread before it returns. `build` may for the same reason capture the
// caller's locals by reference.
Result<ContextOutcome> build_context_on_thread(const std::function<configuration::Context()>& build,
                                               std::size_t stack_size) {
  ContextJob job{&build, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  // Skipped when the stack size was refused, for instance one below the system's minimum, so both
  // failures reach the same error answer with the first error code.
  if (rc == 0) rc = pthread_create(&thread, &attr, context_thread_body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return err(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(rc)));
  // The outcome may be read only after the join, which also makes the other thread's writes
  // visible here.
  pthread_join(thread, nullptr);
  return std::move(job.outcome);
}

int run_startup(const StartOptions& options, const StartPlatform& platform) {
  // 1. Error reporting, before anything that could fail.
  init_error_reporting();

  // 2. The shell's builder and its plugins, in their order.
  support::init_logging();
  // `make_builder` has no default and is called unchecked, so the platform must supply it.
  auto builder = platform.make_builder(options);
  auto bus = std::make_shared<deskshell::EventBus>();
  // Declared before the handle and the services that refer to it, so on every early return it is
  // destroyed after them.
  support::Runtime runtime;
  auto handle = std::make_shared<AppHandle>(
      runtime, [bus](const std::string& event, const Json& payload) { bus->emit(event, payload); });
  // The process hook is reachable from the handle through the services provided below. A strong
  // reference in it would form a cycle that keeps the handle alive forever.
  std::weak_ptr<AppHandle> weak_handle = handle;
  auto services = plugin_services(options, platform, bus, runtime, weak_handle);
  handle->provide<deskshell::StoreService>(services.stores);
  handle->provide<deskshell::Opener>(services.opener);
  handle->provide<deskshell::ProcessControl>(services.process);
  // Left out when there are no dialogs, so a lookup finds no service instead of a null one.
  if (services.dialogs) handle->provide<deskshell::Dialogs>(services.dialogs);
  builder->events(bus)
      .plugin(deskshell::make_error_forwarding_plugin({forward_page_envelope, add_page_breadcrumb}))
      .plugin(deskshell::make_log_plugin())
      .plugin(deskshell::make_shell_open_plugin(services))
      .plugin(deskshell::make_notification_plugin(services))
      .plugin(deskshell::make_store_plugin(services))
      .plugin(deskshell::make_fs_plugin())
      .plugin(deskshell::make_dialog_plugin(services.dialogs))
      .plugin(deskshell::make_global_shortcut_plugin(
          [weak_handle](const deskshell::Shortcut& s, deskshell::ShortcutState state) {
            if (auto h = weak_handle.lock()) on_global_shortcut(h, s, state);
          }))
      .plugin(deskshell::make_process_plugin(services))
      .plugin(deskshell::make_opener_plugin(services))
      .plugin(deskshell::make_updater_plugin(services))
      .plugin(deskshell::make_suppression_plugin())
      .plugin(deskshell::make_resources_plugin(services.resources))
      .plugin(deskshell::make_protected_storage_plugin(services));

  // 3. The application state.
  auto state = app_state_new();
  handle->manage_app_state(state);

  // 4. The dispatcher of the program's commands.
  builder->invoke_handler(
      [weak_handle](std::string name, Json args, std::string window, deskshell::Responder respond) {
        auto h = weak_handle.lock();
        // False is returned without calling `respond`, so no answer is sent from here.
        if (!h) return false;
        // The call carries a strong reference, so the handle stays alive for as long as the
        // command keeps it.
        CommandCall call{std::move(name), std::move(args), h, std::move(window)};
        AnswerFn answer = [respond](CommandResult r) { respond(to_reply(std::move(r))); };
        return invoke_handler(std::move(call), std::move(answer));
      });

  // 5. The setup step.
  builder->setup([weak_handle](deskshell::App& shell) -> Result<void> {
    auto h = weak_handle.lock();
    if (!h) return err("the application handle is gone");
    // The deleter does nothing because the shell is owned elsewhere. The pointer does not keep it
    // alive, so the teardown at the end has to clear it before the application is destroyed.
    h->provide<deskshell::App>(std::shared_ptr<deskshell::App>(&shell, [](deskshell::App*) {}));
    return setup_app(h);
  });

  // 6. The asset table, 7. the context on its own thread.
  const deskshell::AssetTable assets = configuration::embedded_asset_table();
  const auto settings = configuration::deployment_settings(state->config);
  const std::function<configuration::Context()> build = [&] {
    return platform.build_context(assets, settings);
  };
  auto outcome = build_context_on_thread(build, platform.context_stack);
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().c_str());
    return 101;
  }
  // A builder that threw leaves the thread call itself successful, so this case is checked apart
  // from the failure to create a thread.
  if (outcome->panicked || !outcome->context) {
    std::fputs("the generated Deskshell `Context` panicked during creation\n", stderr);
    return 101;
  }

  // 8. The application.
  auto app = builder->build(std::move(*outcome->context));
  if (!app) {
    std::fprintf(stderr, "error while building deskshell application: %s\n", app.error().c_str());
    return 101;
  }

  std::unique_ptr<deskshell::LoopbackServer> loopback;
  // Tests whether a port was given, not its value: port 0 starts the server too.
  if (options.serve_loopback) {
    auto server = deskshell::LoopbackServer::start(runtime.io(), *options.serve_loopback, **app);
    if (!server) {
      std::fprintf(stderr, "error while building deskshell application: %s\n", server.error().c_str());
      return 101;
    }
    loopback = std::move(*server);
    std::printf("deskshell-loopback: %s\n", loopback->page_url().c_str());
    // Into a pipe stdout is buffered in full; without the flush a waiting test would not see the
    // URL while the loop runs.
    std::fflush(stdout);
  }

  // 9. The event loop.
  const int code = (*app)->run();
  // Whatever ended the loop, the stores' pending changes are written before the process goes.
  if (auto flushed = services.stores->flush_all(); !flushed)
    spdlog::warn("[shutdown] Pending store writes failed: {}", flushed.error());
  if (platform.end_process_on_exit) {
    // `_Exit` runs no destructors and flushes nothing, so the log and the open streams are written
    // out by hand first.
    spdlog::shutdown();
    std::fflush(nullptr);
    std::_Exit(code);
  }

  // Nothing on the runtime may outlive the application it refers to.
  loopback.reset();
  // The order matters: the loopback server, which was given the application, goes first, then the
  // runtime's work stops, then the handle drops its non-owning pointer to the shell, and only then
  // is the shell destroyed.
  runtime.stop();
  handle->provide<deskshell::App>(nullptr);
  app->reset();
  return code;
}

}  // namespace tressival::app
