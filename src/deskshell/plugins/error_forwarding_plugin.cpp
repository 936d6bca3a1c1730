// `plugin:sentry|envelope` {envelope} and `plugin:sentry|breadcrumb` {breadcrumb}: the page's own error
// reports go out through the program's client, to the program's project.

#include "deskshell/plugins.hpp"
#include "deskshell/plugins/plugin_kit.hpp"

namespace deskshell {

using tressival::err;

namespace {

// The envelope as text, or as the bytes of one (a serialised Uint8Array).
std::optional<std::string> envelope_arg(const Json& args) {
  // A value that string_arg accepts is handed on unchanged; otherwise the array form below is
  // tried.
  if (auto text = string_arg(args, "envelope")) return text;
  auto it = args.is_object() ? args.find("envelope") : args.end();
  if (it == args.end() || !it->is_array()) return std::nullopt;
  std::string bytes;
  bytes.reserve(it->size());
  for (const auto& b : *it) {
    // One element that is negative, fractional, not a number or above 255 refuses the whole
    // envelope, so a partly converted one is never sent. [72, 105] becomes "Hi", while [72, 256]
    // gives none.
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::nullopt;
    bytes.push_back(static_cast<char>(b.get<std::uint64_t>()));
  }
  return bytes;
}

class ErrorForwardingPlugin final : public Plugin {
 public:
  explicit ErrorForwardingPlugin(ErrorReportForwarding f) : m_forward(std::move(f)) {}
  std::string_view name() const override { return "sentry"; }

  bool invoke(PluginCall& call, const Responder& respond) override {
    if (call.command == "envelope") {
      auto envelope = envelope_arg(call.args);
      if (!envelope) {
        respond(err(missing_arg_text("envelope", "envelope", "an envelope")));
        return true;
      }
      // With no envelope handler set, the default Result counts as success: the page gets null and
      // the envelope goes nowhere.
      auto sent = m_forward.envelope ? m_forward.envelope(*envelope) : Result<void>{};
      respond(sent ? json_reply(nullptr) : Reply(std::move(sent).take_error()));
      return true;
    }
    if (call.command == "breadcrumb") {
      // Arguments that are not an object yield end(), so they take the same refusal as a missing
      // key.
      auto it = call.args.is_object() ? call.args.find("breadcrumb") : call.args.end();
      if (it == call.args.end() || !it->is_object()) {
        respond(err(missing_arg_text("breadcrumb", "breadcrumb", "a breadcrumb object")));
        return true;
      }
      // The handler's outcome is not looked at, so the page gets null with or without one.
      if (m_forward.breadcrumb) m_forward.breadcrumb(*it);
      respond(json_reply(nullptr));
      return true;
    }
    // This is the one path that leaves respond uncalled; each path returning true has already
    // called it once.
    return false;
  }

 private:
  ErrorReportForwarding m_forward;
};

}  // namespace

std::unique_ptr<Plugin> make_error_forwarding_plugin(ErrorReportForwarding forwarding) {
  return std::make_unique<ErrorForwardingPlugin>(std::move(forwarding));
}

}  // namespace deskshell
