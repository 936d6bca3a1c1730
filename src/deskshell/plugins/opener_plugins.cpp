// `plugin:opener|open_url` and `plugin:shell|open`: addresses for the system's default handler. The
// router has already matched the opener's own scope; the shell's open also honours its configured
// pattern (web addresses only).

#include <fmt/format.h>

#include "deskshell/plugins.hpp"
#include "deskshell/plugins/plugin_kit.hpp"
#include "deskshell/plugins/url_scope.hpp"
#include "support/regex.hpp"

namespace deskshell {

using tressival::err;

namespace {

class OpenerPlugin final : public Plugin {
 public:
  explicit OpenerPlugin(PluginServices s) : m_s(std::move(s)) {}
  std::string_view name() const override { return "opener"; }
  bool invoke(PluginCall& call, const Responder& respond) override {
    if (call.command != "open_url") {
      respond(err(unsupported_text("opener", call.command)));
      return true;
    }
    auto url = string_arg(call.args, "url");
    if (!url) {
      respond(err(missing_arg_text("open_url", "url", "a string")));
      return true;
    }
    // An explicit null counts as not given, so {"with": null} still goes to the default handler.
    if (call.args.contains("with") && !call.args["with"].is_null()) {
      // Naming a program to open with would let the page start any program.
      respond(err("opening with a named program is not supported on this platform"));
      return true;
    }
    open(*url, respond);
    return true;
  }

 private:
  void open(std::string url, const Responder& respond) {
    // Looked up before the task is queued, so a missing opener is reported at once.
    auto opener = m_s.opener;
    if (!opener) {
      respond(err(unsupported_text("opener", "open_url")));
      return;
    }
    // The task takes its own opener, address and responder and does not capture this. The page
    // gets its reply from the task, after open_url has returned.
    m_s.blocking([opener, url = std::move(url), respond] {
      auto r = opener->open_url(url);
      respond(r ? json_reply(nullptr) : Reply(std::move(r).take_error()));
    });
  }

  PluginServices m_s;
};

class ShellPlugin final : public Plugin {
 public:
  explicit ShellPlugin(PluginServices s) : m_s(std::move(s)) {}
  std::string_view name() const override { return "shell"; }

  // A setting that is absent or not a string leaves the current pattern in place. The text is not
  // compiled here, so a broken pattern first shows when an address is opened.
  void configure(const Json& settings) override {
    if (settings.is_object() && settings.contains("open") && settings["open"].is_string())
      m_pattern = settings["open"].get<std::string>();
  }

  bool invoke(PluginCall& call, const Responder& respond) override {
    if (call.command != "open") {
      respond(err(unsupported_text("shell", call.command)));
      return true;
    }
    auto path = string_arg(call.args, "path");
    if (!path) {
      respond(err(missing_arg_text("open", "path", "a string")));
      return true;
    }
    if (call.args.contains("with") && !call.args["with"].is_null()) {
      respond(err("opening with a named program is not supported on this platform"));
      return true;
    }
    // Both tests must pass, so a configured pattern can narrow what is_openable_url accepts but
    // not widen it. They come before the opener lookup, so a refused address gets this error
    // whether or not an opener exists.
    if (!matches_pattern(*path) || !is_openable_url(*path)) {
      respond(err(fmt::format("Scoped shell IO error: unable to open {}", *path)));
      return true;
    }
    auto opener = m_s.opener;
    if (!opener) {
      respond(err(unsupported_text("shell", "open")));
      return true;
    }
    m_s.blocking([opener, url = *path, respond] {
      auto r = opener->open_url(url);
      respond(r ? json_reply(nullptr) : Reply(std::move(r).take_error()));
    });
    // True although the reply may still be to come: the task has taken over answering.
    return true;
  }

 private:
  bool matches_pattern(const std::string& url) const {
    // Compiled on each call from the pattern then in force. One that does not compile matches
    // nothing, so every address is refused instead of let through.
    auto re = tressival::support::Regex::compile(m_pattern);
    return re && re->is_match(url);
  }

  PluginServices m_s;
  std::string m_pattern = "^https?://";
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin(PluginServices services) {
  return std::make_unique<OpenerPlugin>(std::move(services));
}
std::unique_ptr<Plugin> make_shell_open_plugin(PluginServices services) {
  return std::make_unique<ShellPlugin>(std::move(services));
}

}  // namespace deskshell
