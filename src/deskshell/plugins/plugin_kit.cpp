/*
 * Builds the plugins' reply and error texts and reads typed arguments, where an absent argument
 * and one of the wrong type both come back as none, so a caller cannot tell them apart.
 */
#include "deskshell/plugins/plugin_kit.hpp"

#include <fmt/format.h>

#include "support/json_text.hpp"

namespace deskshell {

Reply json_reply(const Json& value) {
  return tressival::support::json_text(value);
}

std::string unsupported_text(std::string_view plugin, std::string_view command) {
  return fmt::format("plugin:{}|{} is not supported on this platform", plugin, command);
}

std::optional<std::string> string_arg(const Json& args, std::string_view name) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(std::string(name));
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::uint64_t> uint_arg(const Json& args, std::string_view name) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(std::string(name));
  // The unsigned test comes first because a value above the int64 range would read as negative; 5
  // passes in either form, while -1 and 5.0 give none.
  if (it == args.end() || !it->is_number_integer() ||
      (!it->is_number_unsigned() && it->get<std::int64_t>() < 0))
    return std::nullopt;
  return it->get<std::uint64_t>();
}

std::string missing_arg_text(std::string_view command, std::string_view name, std::string_view expected) {
  return fmt::format("invalid args `{}` for command `{}`: expected {}", name, command, expected);
}

}  // namespace deskshell
