// `plugin:updater|…`: check, download, install and download_and_install, as the page's update card
// drives them. A found update is a resource; its download's progress goes to the calling window as the
// event the page names in `onEvent`.

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "deskshell/plugins.hpp"
#include "deskshell/plugins/plugin_kit.hpp"
#include "deskshell/plugins/process_control.hpp"
#include "deskshell/plugins/updater.hpp"

namespace deskshell {

using tressival::err;
namespace asio = tressival::asio;

namespace {

constexpr std::chrono::milliseconds kDefaultCheckTimeout{30000};

// What an update's resource id stands for. The manifest is filled in before the object is shared
// and only read afterwards; `bytes` may be set and read by calls running at the same time, so it
// needs the mutex.
struct PendingUpdate {
  UpdateManifest manifest;
  std::mutex mutex;
  std::optional<std::string> bytes;  // once downloaded
};

// `headers` as an object or as [[name, value], …].
Result<Headers> headers_arg(const Json& args) {
  Headers out;
  auto it = args.find("headers");
  if (it == args.end() || it->is_null()) return out;
  if (it->is_object()) {
    for (auto h = it->begin(); h != it->end(); ++h) {
      // One value that is not text refuses the whole call; no header is dropped quietly.
      if (!h.value().is_string()) return err(missing_arg_text("check", "headers", "text header values"));
      out.emplace_back(h.key(), h.value().get<std::string>());
    }
    return out;
  }
  if (it->is_array()) {
    for (const auto& h : *it) {
      if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string())
        return err(missing_arg_text("check", "headers", "[name, value] pairs"));
      // The pair form keeps the order and allows repeats: [["A","1"],["A","2"]] gives two headers
      // named A.
      out.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
    }
    return out;
  }
  return err(missing_arg_text("check", "headers", "an object of header values"));
}

// Checks the arguments in invoke, then leaves the work to a coroutine on the executor, which
// answers through the responder. The coroutines are members that read m_s and m_settings, so the
// plugin must outlive them.
class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(PluginServices s) : m_s(std::move(s)) {}
  std::string_view name() const override { return "updater"; }

  // The coroutines copy these settings without a lock, so they must not change while a call is
  // running.
  void configure(const Json& settings) override { m_settings = updater_settings_from(settings); }

  bool invoke(PluginCall& call, const Responder& respond) override {
    const std::string cmd = call.command;
    if (cmd != "check" && cmd != "download" && cmd != "install" && cmd != "download_and_install")
      return false;
    if (!m_s.executor) {
      respond(err(unsupported_text("updater", cmd)));
      return true;
    }
    auto headers = headers_arg(call.args);
    if (!headers) {
      respond(std::move(headers).take_error());
      return true;
    }
    if (cmd == "check") {
      auto timeout = kDefaultCheckTimeout;
      // A timeout that is absent or unusable, such as -5 or "10", keeps the default of 30000 ms.
      if (auto t = uint_arg(call.args, "timeout")) timeout = std::chrono::milliseconds(*t);
      // The coroutine takes its arguments by value because the call may be gone when it resumes.
      // It is detached, so its outcome is seen only through `respond`.
      asio::co_spawn(*m_s.executor, check(std::move(*headers), timeout, respond), asio::detached);
      return true;
    }
    auto rid = uint_arg(call.args, "rid");
    auto update = rid ? m_s.resources->get<PendingUpdate>(*rid) : nullptr;
    if (!update) {
      respond(err(rid ? fmt::format("update resource {} is not open", *rid)
                      : missing_arg_text(cmd, "rid", "a resource id")));
      return true;
    }
    std::optional<std::string> event = string_arg(call.args, "onEvent");
    if (event && !valid_event_name(*event)) {
      respond(err(missing_arg_text(cmd, "onEvent", "an event name")));
      return true;
    }
    UpdateProgress progress;
    if (event) {
      // A long download must not keep the event bus alive; with the bus gone its progress is
      // dropped. The window and the event name are copied, as the call does not last that long.
      std::weak_ptr<EventBus> weak = m_s.events;
      progress = [weak, window = call.caller.window, name = *event](const Json& e) {
        if (auto bus = weak.lock()) bus->emit_to(window, name, e);
      };
    }
    // The coroutine shares the update, so closing its id during a download leaves the object alive
    // until the work ends.
    asio::co_spawn(*m_s.executor, run(cmd, update, std::move(*headers), std::move(progress), respond),
                   asio::detached);
    return true;
  }

 private:
  asio::awaitable<void> check(Headers headers, std::chrono::milliseconds timeout, Responder respond) {
    Updater updater(m_settings, m_s.current_version);
    auto found = co_await updater.check(std::move(headers), timeout);
    if (!found) {
      spdlog::warn("[updater] {}", found.error());
      respond(std::move(found).take_error());
      co_return;
    }
    // The outer result is the success of the check, the inner optional whether there is an update;
    // null tells the page there is none.
    if (!*found) {
      respond(json_reply(nullptr));
      co_return;
    }
    auto update = std::make_shared<PendingUpdate>();
    update->manifest = std::move(**found);
    const auto& m = update->manifest;
    Json answer{{"currentVersion", m_s.current_version},
                {"version", m.version},
                {"date", m.pub_date ? Json(*m.pub_date) : Json()},
                {"body", m.notes ? Json(*m.notes) : Json()},
                {"rawJson", m.raw}};
    // Added once the manifest is in place, because other calls can reach the update from here on.
    answer["rid"] = m_s.resources->add(update);
    respond(json_reply(answer));
  }

  // Serves three commands: `download` stops once the bytes are stored, `install` starts from bytes
  // stored earlier, and `download_and_install` does both in turn.
  asio::awaitable<void> run(std::string cmd, std::shared_ptr<PendingUpdate> update, Headers headers,
                            UpdateProgress progress, Responder respond) {
    Updater updater(m_settings, m_s.current_version);
    if (cmd == "download" || cmd == "download_and_install") {
      auto bytes = co_await updater.download(update->manifest, std::move(headers), std::move(progress));
      if (!bytes) {
        spdlog::warn("[updater] {}", bytes.error());
        respond(std::move(bytes).take_error());
        co_return;
      }
      // Taken only after the download has finished: a mutex held across a co_await could be
      // released on another thread. The lock ends with this block.
      std::lock_guard lock(update->mutex);
      update->bytes = std::move(*bytes);
    }
    if (cmd == "download") {
      respond(json_reply(nullptr));
      co_return;
    }
    std::optional<std::string> bytes;
    {
      std::lock_guard lock(update->mutex);
      // Copied so that the install works on its own bytes even if another download replaces them.
      // The stored ones remain, so a failed install can be tried again without a new download.
      bytes = update->bytes;
    }
    if (!bytes) {
      respond(err("the update has not been downloaded"));
      co_return;
    }
    // Without a configured target the running image's link is read now. After an earlier install
    // that link names the replaced file, which a path set at start-up avoids.
    auto target =
        m_s.update_target ? Result<std::filesystem::path>(*m_s.update_target) : running_program_file();
    if (!target) {
      respond(err(fmt::format("failed to install the update: {}", target.error())));
      co_return;
    }
    // The signature check and the replacing write stay off the runtime's threads.
    auto install = [&updater, &update, &bytes, &target] {
      // Works through references to this coroutine's locals; they stay valid because the coroutine
      // waits for the install to end before it goes on.
      return updater.install(update->manifest, *bytes, *target);
    };
    // g++ 12 mishandles a co_await inside a conditional expression: plain statements only.
    Result<void> installed;
    if (m_s.blocking_pool) {
      auto done = co_await tressival::support::run_blocking(*m_s.blocking_pool, std::move(install));
      installed = std::move(done);
    } else {
      // Without a pool the install runs in place and holds up the executor's thread until the file
      // is written.
      installed = install();
    }
    if (!installed) {
      spdlog::warn("[updater] {}", installed.error());
      respond(std::move(installed).take_error());
      co_return;
    }
    spdlog::info("[updater] Installed version {} into {}", update->manifest.version, target->string());
    // The process still runs the old program; the new file takes effect with the next start.
    respond(json_reply(nullptr));
  }

  PluginServices m_s;
  UpdaterSettings m_settings;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin(PluginServices services) {
  return std::make_unique<UpdaterPlugin>(std::move(services));
}

}  // namespace deskshell
