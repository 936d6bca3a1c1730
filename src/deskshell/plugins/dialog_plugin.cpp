// `plugin:dialog|…`: message boxes and file pickers of the desktop.

#include <fmt/format.h>

#include "deskshell/plugins.hpp"
#include "deskshell/plugins/plugin_kit.hpp"

namespace deskshell {

using tressival::err;

namespace {

// A missing or unknown kind falls back to Info, so the box still opens.
Dialogs::Kind kind_of(const Json& args) {
  const auto k = string_arg(args, "kind");
  if (k == "warning") return Dialogs::Kind::Warning;
  if (k == "error") return Dialogs::Kind::Error;
  return Dialogs::Kind::Info;
}

// The first filter of the call, by the page's {name, extensions} form.
std::optional<Dialogs::FileFilter> filter_of(const Json& args) {
  auto it = args.find("filters");
  // A malformed or empty list means no filter, not an error. With [{"name": "Images",
  // "extensions": ["png", 7]}] the result is "Images" with just "png", as entries that are not
  // strings are skipped.
  if (it == args.end() || !it->is_array() || it->empty() || !(*it)[0].is_object()) return std::nullopt;
  const Json& f = (*it)[0];
  Dialogs::FileFilter out;
  out.name = f.value("name", std::string());
  if (f.contains("extensions") && f["extensions"].is_array())
    for (const auto& e : f["extensions"])
      if (e.is_string()) out.extensions.push_back(e.get<std::string>());
  return out;
}

// Checks the arguments, then hands the dialog to `Dialogs` with a callback that holds its own copy
// of `respond`. A true return from `invoke` means the command was taken; the user's choice may
// still be to come.
class DialogPlugin final : public Plugin {
 public:
  explicit DialogPlugin(std::shared_ptr<Dialogs> dialogs) : m_dialogs(std::move(dialogs)) {}
  std::string_view name() const override { return "dialog"; }

  bool invoke(PluginCall& call, const Responder& respond) override {
    const std::string& cmd = call.command;
    // Comes before the backend check, so an unknown command returns false without an answer even
    // when there are no dialogs. Past this line every path returns true.
    if (cmd != "confirm" && cmd != "ask" && cmd != "message" && cmd != "open" && cmd != "save") return false;
    if (!m_dialogs) {
      respond(err(unsupported_text("dialog", cmd)));
      return true;
    }
    const Json& a = call.args;
    const std::string title = string_arg(a, "title").value_or("Tressival");
    if (cmd == "confirm" || cmd == "ask" || cmd == "message") {
      auto message = string_arg(a, "message");
      if (!message) {
        respond(err(missing_arg_text(cmd, "message", "a string")));
        return true;
      }
      Dialogs::MessageBox box{title,
                              *message,
                              kind_of(a),
                              cmd == "message" ? Dialogs::Buttons::Ok
                              : cmd == "ask"   ? Dialogs::Buttons::YesNo
                                               : Dialogs::Buttons::OkCancel,
                              string_arg(a, "okLabel"),
                              string_arg(a, "cancelLabel")};
      // Worked out now because `cmd` refers into `call`, which the callback may outlive.
      const bool is_message = cmd == "message";
      // "message" answers null whichever way its box closes, while "ask" and "confirm" answer true
      // or false.
      m_dialogs->message_box(std::move(box), [respond, is_message](bool yes) {
        respond(is_message ? json_reply(nullptr) : json_reply(yes));
      });
      return true;
    }
    // No path becomes a null reply rather than an error, so the page must test for null before
    // using the result.
    auto answer = [respond](std::optional<std::filesystem::path> p) {
      respond(p ? json_reply(p->string()) : json_reply(nullptr));
    };
    if (cmd == "open") {
      // Tested before `directory`, so a call that sets both is refused and no folder picker opens.
      if (a.value("multiple", false)) {
        // One choice at a time; the page asks again for more.
        respond(err(unsupported_text("dialog", "open (multiple)")));
      } else if (a.value("directory", false)) {
        m_dialogs->pick_folder(title, answer);
      } else {
        m_dialogs->pick_file(title, filter_of(a), answer);
      }
      return true;
    }
    // Just "save" is left here, given the name check at the top; without `defaultPath` the picker
    // gets no suggestion.
    std::optional<std::filesystem::path> default_path;
    if (auto d = string_arg(a, "defaultPath")) default_path = *d;
    m_dialogs->pick_save(title, filter_of(a), default_path, answer);
    return true;
  }

 private:
  std::shared_ptr<Dialogs> m_dialogs;
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin(std::shared_ptr<Dialogs> dialogs) {
  return std::make_unique<DialogPlugin>(std::move(dialogs));
}

}  // namespace deskshell
