// `plugin:protected-storage|…`: the page's secrets (its signed-in session) in the desktop's keyring.
// Without a reachable keyring every call fails: the page then keeps the secret in memory only, and
// nothing here writes it anywhere in the clear.

#include <fmt/format.h>

#include <cctype>

#include "deskshell/plugins.hpp"
#include "deskshell/plugins/plugin_kit.hpp"

namespace deskshell {

using tressival::err;

std::optional<std::string> protected_key_problem(const std::string& key) {
  if (key.empty() || key.size() > 128) return "a key is 1 to 128 characters";
  for (unsigned char c : key)
    if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.'))
      return "a key holds only letters, digits, '_', '-' and '.'";
  return std::nullopt;
}

namespace {

class ProtectedStoragePlugin final : public Plugin {
 public:
  explicit ProtectedStoragePlugin(PluginServices s) : m_s(std::move(s)) {}
  std::string_view name() const override { return kProtectedStoragePlugin; }

  bool invoke(PluginCall& call, const Responder& respond) override {
    const std::string cmd = call.command;
    if (cmd != "get" && cmd != "set" && cmd != "delete") return false;
    auto key = string_arg(call.args, "key");
    if (!key) {
      respond(err(missing_arg_text(cmd, "key", "a string")));
      return true;
    }
    if (auto problem = protected_key_problem(*key)) {
      respond(err(fmt::format("invalid protected storage key: {}", *problem)));
      return true;
    }
    std::optional<std::string> value;
    if (cmd == "set") {
      value = string_arg(call.args, "value");
      if (!value) {
        respond(err(missing_arg_text(cmd, "value", "a string")));
        return true;
      }
    }
    auto secrets = m_s.secrets;
    if (!secrets) {
      respond(err(std::string(kProtectedStorageUnavailable) + ": no keyring service on this desktop"));
      return true;
    }
    auto found = [](const std::optional<std::string>& v) { return json_reply(v ? Json(*v) : Json()); };
    // The first screen waits for its stored session: a value already at hand is answered here and now.
    if (cmd == "get")
      if (auto known = secrets->known_now(*key)) {
        respond(found(*known));
        return true;
      }
    m_s.blocking([secrets, cmd, key = *key, value = std::move(value), respond, found] {
      if (cmd == "get") {
        auto got = secrets->get(key);
        respond(got ? found(*got) : Reply(std::move(got).take_error()));
      } else if (cmd == "set") {
        auto r = secrets->set(key, *value);
        respond(r ? json_reply(nullptr) : Reply(std::move(r).take_error()));
      } else {
        auto r = secrets->remove(key);
        respond(r ? json_reply(nullptr) : Reply(std::move(r).take_error()));
      }
    });
    return true;
  }

 private:
  PluginServices m_s;
};

}  // namespace

std::unique_ptr<Plugin> make_protected_storage_plugin(PluginServices services) {
  return std::make_unique<ProtectedStoragePlugin>(std::move(services));
}

}  // namespace deskshell
