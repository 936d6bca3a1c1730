#pragma once

// Small helpers the plugins share: answers as JSON text and typed reads of a call's arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "deskshell/plugin.hpp"

namespace deskshell {

Reply json_reply(const Json& value);

// "plugin:NAME|CMD is not supported on this platform": the answer of granted operations that have no
// body here.
std::string unsupported_text(std::string_view plugin, std::string_view command);

std::optional<std::string> string_arg(const Json& args, std::string_view name);
std::optional<std::uint64_t> uint_arg(const Json& args, std::string_view name);
std::string missing_arg_text(std::string_view command, std::string_view name, std::string_view expected);

}  // namespace deskshell
