/*
 * Builds the list of configured extension ids from text. A non-empty environment variable replaces
 * the built-in list entirely, and both go through the same comma parser.
 */
#include "extension_bridge/extension_ids.hpp"

#include <algorithm>
#include <cstdlib>

#ifndef TRESSIVAL_BUILT_IN_EXTENSION_IDS
#define TRESSIVAL_BUILT_IN_EXTENSION_IDS ""
#endif

namespace tressival::extension_bridge {

namespace {
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
}  // namespace

ExtensionIdPolicy parse_extension_ids(std::string_view list) {
  ExtensionIdPolicy policy;
  while (!list.empty()) {
    auto comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    // With no comma left the rest becomes empty and ends the loop; "a, ,b" yields "a" and "b".
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    while (!item.empty() && is_blank(item.front())) item.remove_prefix(1);
    while (!item.empty() && is_blank(item.back())) item.remove_suffix(1);
    if (!item.empty()) policy.ids.emplace_back(item);
  }
  return policy;
}

bool is_extension_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

std::string_view built_in_extension_ids() {
  return TRESSIVAL_BUILT_IN_EXTENSION_IDS;
}

ExtensionIdPolicy extension_ids_from_environment() {
  const char* v = std::getenv("TRESSIVAL_EXTENSION_IDS");
  // A value of just blanks or commas still counts as set: it yields no ids and does not fall back
  // to the built-in list.
  if (v && *v) return parse_extension_ids(v);
  return parse_extension_ids(built_in_extension_ids());
}

}  // namespace tressival::extension_bridge
