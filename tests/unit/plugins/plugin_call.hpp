#pragma once

// Calls one plugin operation the way the router does and waits for its single answer.

#include <future>
#include <string>

#include "deskshell/plugin.hpp"

namespace tressival::plugin_tests {

inline deskshell::Reply call_plugin(deskshell::Plugin& plugin, std::string command,
                                    Json args = Json::object(), std::string window = "main") {
  auto done = std::make_shared<std::promise<deskshell::Reply>>();
  auto answer = done->get_future();
  deskshell::Responder respond([done](deskshell::Reply r) { done->set_value(std::move(r)); });
  deskshell::PluginCall call{std::move(command), std::move(args), deskshell::Caller{}, nullptr};
  call.caller.window = window;
  if (!plugin.invoke(call, respond)) return tressival::err("not taken");
  return answer.get();
}

// The answer's JSON value; null for an error.
inline Json value_of(const deskshell::Reply& r) {
  return r ? Json::parse(*r) : Json();
}

}  // namespace tressival::plugin_tests
