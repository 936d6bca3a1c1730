#include "deskshell/navigation_policy.hpp"

#include "configuration/csp.hpp"

namespace deskshell {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

NavigationVerdict navigation_verdict(std::string_view uri, NavigationKind kind, std::string_view own_origin) {
  using tressival::configuration::origin_of;
  if (kind == NavigationKind::NewWindow) return NavigationVerdict::Block;
  if (origin_of(uri) == own_origin) return NavigationVerdict::Load;
  if (starts_with(uri, "about:blank") || starts_with(uri, "about:srcdoc")) return NavigationVerdict::Load;
  // A blob: address carries the origin that made it; only the page's own data is saved.
  if (starts_with(uri, "blob:") && origin_of(uri.substr(5)) == own_origin) return NavigationVerdict::Download;
  return NavigationVerdict::Block;
}

}  // namespace deskshell
