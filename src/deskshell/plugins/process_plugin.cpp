// `plugin:process|exit` and `plugin:process|restart`.

#include "deskshell/plugins.hpp"
#include "deskshell/plugins/plugin_kit.hpp"

namespace deskshell {

using tressival::err;

namespace {

class ProcessPlugin final : public Plugin {
 public:
  explicit ProcessPlugin(PluginServices s) : m_s(std::move(s)) {}
  std::string_view name() const override { return "process"; }

  bool invoke(PluginCall& call, const Responder& respond) override {
    const std::string& cmd = call.command;
    if (cmd != "exit" && cmd != "restart") return false;
    auto process = m_s.process;
    if (!process) {
      respond(err(unsupported_text("process", cmd)));
      return true;
    }
    if (cmd == "exit") {
      // An absent or non-integer `code` leaves 0, so a malformed call still ends the program.
      int code = 0;
      if (auto it = call.args.find("code"); it != call.args.end() && it->is_number_integer())
        code = it->get<int>();
      // Answered first: `exit` may end the process, and then no reply would reach the page.
      respond(json_reply(nullptr));
      process->exit(code);
      return true;
    }
    // Restarting flushes the stores and spawns a process, so it runs as blocking work. The lambda
    // holds its own copies of the service and the responder because it may run after invoke has
    // returned.
    m_s.blocking([process, respond] {
      auto r = process->restart();
      respond(r ? json_reply(nullptr) : Reply(std::move(r).take_error()));
    });
    return true;
  }

 private:
  PluginServices m_s;
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin(PluginServices services) {
  return std::make_unique<ProcessPlugin>(std::move(services));
}

}  // namespace deskshell
