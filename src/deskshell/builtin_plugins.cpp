/*
 * Provides the shell's own plugins: events, application facts, placeholders for groups without an
 * implementation, and a script that suppresses browser shortcuts. A call arrives through invoke,
 * which either answers through the responder and returns true, or returns false without answering.
 * The event plugin passes its work on to a shared event bus; the others keep just the strings they
 * were built with.
 */
#include "deskshell/builtin_plugins.hpp"

#include <fmt/format.h>

namespace deskshell {

using tressival::err;

std::string not_supported_text(std::string_view plugin, std::string_view command) {
  return fmt::format("not supported yet: plugin:{}|{}", plugin, command);
}

namespace {

// Compact output; invalid UTF-8 in a string is replaced, where the default handling would throw.
Reply json_reply(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A missing argument and one of another type both give nothing, so callers report them alike.
std::optional<std::string> string_arg(const Json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Translates the page's event commands into calls on the bus, which it shares ownership of.
class EventPlugin final : public Plugin {
 public:
  explicit EventPlugin(std::shared_ptr<EventBus> bus) : m_bus(std::move(bus)) {}
  std::string_view name() const override { return "event"; }

  bool invoke(PluginCall& call, const Responder& respond) override {
    const auto event = string_arg(call.args, "event");
    if (call.command == "listen" || call.command == "unlisten" || call.command == "emit" ||
        call.command == "emit_to") {
      // Runs before the branches below, which is why they may dereference the event name
      // unchecked. Unknown commands skip it and end up returning false.
      if (!event || !valid_event_name(*event)) {
        respond(err("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
        return true;
      }
    }
    // An event sent without a payload carries JSON null.
    const Json payload = call.args.contains("payload") ? call.args["payload"] : Json();
    if (call.command == "listen") {
      // The listener is registered for the calling target; its id goes back to the page, which
      // must hand it in again as eventId to unlisten.
      auto id = m_bus->listen(call.caller.target, *event);
      respond(id ? json_reply(*id) : Reply(std::move(id).take_error()));
    } else if (call.command == "unlisten") {
      auto id = call.args.find("eventId");
      // Accepts only non-negative integers: -1, 1.5 and "3" are all refused before the conversion
      // to a 64-bit id.
      if (id == call.args.end() || !id->is_number_unsigned()) {
        respond(err("invalid args `eventId` for command `unlisten`: expected a listener id"));
        return true;
      }
      m_bus->unlisten(call.caller.target, *event, id->get<std::uint64_t>());
      respond(json_reply(nullptr));
    } else if (call.command == "emit") {
      m_bus->emit(*event, payload);
      respond(json_reply(nullptr));
    } else if (call.command == "emit_to") {
      const auto target = string_arg(call.args, "target");
      if (!target) {
        respond(err("invalid args `target` for command `emit_to`: expected a window label"));
        return true;
      }
      m_bus->emit_to(*target, *event, payload);
      respond(json_reply(nullptr));
    } else {
      return false;
    }
    return true;
  }

 private:
  std::shared_ptr<EventBus> m_bus;
};

// Answers from strings fixed at construction. Unlike the event plugin it replies to unknown
// commands itself, with an error, so invoke returns true in every case.
class AppPlugin final : public Plugin {
 public:
  AppPlugin(std::string name, std::string version, std::string identifier)
      : m_name(std::move(name)), m_version(std::move(version)), m_identifier(std::move(identifier)) {}
  std::string_view name() const override { return "app"; }

  bool invoke(PluginCall& call, const Responder& respond) override {
    if (call.command == "name") {
      respond(json_reply(m_name));
    } else if (call.command == "version" || call.command == "deskshell_version") {
      // The shell is built into the program, so it carries the program's version.
      respond(json_reply(m_version));
    } else if (call.command == "identifier") {
      respond(json_reply(m_identifier));
    } else {
      respond(err(not_supported_text("app", call.command)));
    }
    return true;
  }

 private:
  std::string m_name, m_version, m_identifier;
};

// Stands in for a group by name and answers each command with an error, for example "not supported
// yet: plugin:window|close" for the group "window". The caller thus gets a definite reply that
// names the command.
class PendingPlugin final : public Plugin {
 public:
  explicit PendingPlugin(std::string name) : m_name(std::move(name)) {}
  // The view points into this object's own string, so it must not outlive the plugin.
  std::string_view name() const override { return m_name; }
  bool invoke(PluginCall& call, const Responder& respond) override {
    respond(err(not_supported_text(m_name, call.command)));
    return true;
  }

 private:
  std::string m_name;
};

// Runs in every frame before the page's scripts: the page's own listeners still see the events, with
// their default action already prevented.
constexpr const char* kSuppressionScript = R"JS((() => {
  const browserKey = (e) => {
    const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    if (k === 'F3' || k === 'F5' || k === 'F7' || k === 'F12') return true;
    if (!(e.ctrlKey || e.metaKey) || e.altKey) return false;
    if (e.shiftKey) return k === 'i' || k === 'j' || k === 'c' || k === 'r';
    return k === 'f' || k === 'g' || k === 'p' || k === 'r' || k === 'u' || k === 'j' || k === 'F5';
  };
  window.addEventListener('keydown', (e) => { if (browserKey(e)) e.preventDefault(); }, true);
  window.addEventListener('contextmenu', (e) => e.preventDefault(), true);
})();)JS";

// Works through its script and the context menu flag alone. It has no commands, so invoke declines
// without responding.
class SuppressionPlugin final : public Plugin {
 public:
  std::string_view name() const override { return kSuppressionPluginName; }
  bool invoke(PluginCall&, const Responder&) override { return false; }
  std::string init_script() const override { return kSuppressionScript; }
  bool suppresses_context_menu() const override { return true; }
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin(std::shared_ptr<EventBus> bus) {
  return std::make_unique<EventPlugin>(std::move(bus));
}

std::unique_ptr<Plugin> make_app_plugin(std::string name, std::string version, std::string identifier) {
  return std::make_unique<AppPlugin>(std::move(name), std::move(version), std::move(identifier));
}

std::unique_ptr<Plugin> make_pending_plugin(std::string name) {
  return std::make_unique<PendingPlugin>(std::move(name));
}

std::unique_ptr<Plugin> make_suppression_plugin() {
  return std::make_unique<SuppressionPlugin>();
}

// The strings are copied into the app plugin, while the bus pointer is moved into the event
// plugin, the only one here that uses it. The results of adding are discarded.
void add_builtin_groups(PluginRegistry& registry, std::shared_ptr<EventBus> bus, const std::string& name,
                        const std::string& version, const std::string& identifier) {
  (void)registry.add(make_app_plugin(name, version, identifier));
  (void)registry.add(make_event_plugin(std::move(bus)));
  // Each of these names gets a placeholder. A group that gains a real plugin has to leave this
  // list, so that its name is not added twice.
  for (const char* group : {"image", "menu", "path", "resources", "tray", "webview", "window"})
    (void)registry.add(make_pending_plugin(group));
}

}  // namespace deskshell
