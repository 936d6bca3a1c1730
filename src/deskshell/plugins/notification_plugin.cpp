// `plugin:notification|…`: desktop notifications. The desktop shows them without asking, so permission
// is granted whenever a notification service is there.

#include <spdlog/spdlog.h>

#include "deskshell/plugins.hpp"
#include "deskshell/plugins/plugin_kit.hpp"

namespace deskshell {

using tressival::err;

namespace {

class NotificationPlugin final : public Plugin {
 public:
  explicit NotificationPlugin(PluginServices s) : m_s(std::move(s)) {}
  std::string_view name() const override { return "notification"; }

  bool invoke(PluginCall& call, const Responder& respond) override {
    const std::string& cmd = call.command;
    // Permission follows from the service alone; the commands below report the same fact as a
    // boolean, a word or an object.
    const bool available = m_s.notifier != nullptr;
    if (cmd == "is_permission_granted") {
      respond(json_reply(available));
    } else if (cmd == "request_permission" || cmd == "permission_state") {
      respond(json_reply(available ? "granted" : "denied"));
    } else if (cmd == "check_permissions") {
      respond(json_reply(Json{{"display", available ? "granted" : "denied"}}));
    } else if (cmd == "notify") {
      notify(call.args, respond);
    } else {
      // Unknown commands are answered with an error here, so invoke can return true on every path.
      respond(err(unsupported_text("notification", cmd)));
    }
    return true;
  }

 private:
  void notify(const Json& args, const Responder& respond) {
    // The fields may sit under "options" or directly in the arguments: {"options":{"title":"Hi"}}
    // and {"title":"Hi"} give the same notification. The reference points into the arguments, so
    // it must not be kept past this call.
    const Json& o = args.contains("options") && args["options"].is_object() ? args["options"] : args;
    Notification n;
    n.title = string_arg(o, "title").value_or("");
    n.body = string_arg(o, "body").value_or("");
    if (auto icon = string_arg(o, "icon")) n.icon = *icon;
    // A missing title has become an empty string above, so this one check refuses both. An empty
    // body is allowed.
    if (n.title.empty()) {
      respond(err(missing_arg_text("notify", "title", "a non-empty string")));
      return;
    }
    auto notifier = m_s.notifier;
    if (!notifier) {
      respond(err(unsupported_text("notification", "notify")));
      return;
    }
    // The task captures its own notifier, notification and responder rather than this or the
    // arguments, so it does not depend on either outliving the call. The reply is sent from inside
    // the task, once show has returned.
    m_s.blocking([notifier, n = std::move(n), respond] {
      auto shown = notifier->show(n);
      respond(shown ? json_reply(nullptr) : Reply(std::move(shown).take_error()));
    });
  }

  PluginServices m_s;
};

class LogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "log"; }
  bool invoke(PluginCall& call, const Responder& respond) override {
    // Unlike the notification plugin, this one leaves an unknown command unanswered and returns
    // false.
    if (call.command != "log") return false;
    auto message = string_arg(call.args, "message");
    if (!message) {
      respond(err(missing_arg_text("log", "message", "a string")));
      return true;
    }
    // A line without a usable level is logged as info.
    const auto level = uint_arg(call.args, "level").value_or(3);
    log_page_line(level, *message);
    respond(json_reply(nullptr));
    return true;
  }
};

}  // namespace

// Level 3 and any number outside 1 to 5, such as 0 or 9, end up as info, so an odd level does not
// lose the message.
void log_page_line(std::uint64_t level, const std::string& message) {
  // 1 trace, 2 debug, 3 info, 4 warn, 5 error; the page's lines carry their own area labels.
  switch (level) {
    case 1:
      // The message is passed as an argument, not as the format string, so braces in the page's
      // text are printed as they are.
      spdlog::trace("{}", message);
      break;
    case 2:
      spdlog::debug("{}", message);
      break;
    case 4:
      spdlog::warn("{}", message);
      break;
    case 5:
      spdlog::error("{}", message);
      break;
    default:
      spdlog::info("{}", message);
      break;
  }
}

std::unique_ptr<Plugin> make_notification_plugin(PluginServices services) {
  return std::make_unique<NotificationPlugin>(std::move(services));
}
std::unique_ptr<Plugin> make_log_plugin() {
  return std::make_unique<LogPlugin>();
}

}  // namespace deskshell
