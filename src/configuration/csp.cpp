#include "configuration/csp.hpp"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace tressival::configuration {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::string origin_of(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::string(url);
  const std::string scheme = lower(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  std::string authority = lower(rest);
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    const bool default_port = ((scheme == "https" || scheme == "wss") && port == "443") ||
                              ((scheme == "http" || scheme == "ws") && port == "80") || port.empty();
    if (default_port) authority.resize(colon);
  }
  return scheme + "://" + authority;
}

std::string realtime_origin_of(std::string_view url) {
  std::string o = origin_of(url);
  if (o.rfind("https://", 0) == 0) return "wss://" + o.substr(8);
  if (o.rfind("http://", 0) == 0) return "ws://" + o.substr(7);
  return o;
}

std::string headshot_source(std::string_view supabase_url) {
  if (supabase_url.find("://") == std::string_view::npos) return {};
  return origin_of(supabase_url) + std::string(kHeadshotBucketPath);
}

std::string build_csp(const DeploymentSettings& s) {
  const auto& b = s.backend;
  const std::vector<std::pair<std::string, std::vector<std::string>>> directives{
      {"default-src", {"'self'"}},
      {"connect-src",
       {"'self'", "ipc://localhost", "http://ipc.localhost", "https://ipc.localhost",
        origin_of(b.supabase_url), realtime_origin_of(b.supabase_url), origin_of(b.backend_url),
        // The update banner reads the manifest on the download server itself; the admin page sends its
        // phone alerts to the push service.
        origin_of(b.r2_public_url), origin_of(s.download_url), origin_of(s.push_alert_url)}},
      // The dark theme draws its map from a tile server of its own. The agent's headshot is a public
      // object of the hosted backend: its bucket is admitted, not the whole backend.
      {"img-src",
       {"'self'", origin_of(b.r2_public_url), headshot_source(b.supabase_url), s.map_tile_origin,
        s.map_dark_tile_origin, "data:", "blob:"}},
      {"style-src", {"'self'", "'unsafe-inline'", s.font_stylesheet_origin}},
      {"font-src", {"'self'", s.font_file_origin}},
      {"script-src", {"'self'"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'self'"}},
      {"form-action", {"'self'"}},
      {"frame-ancestors", {"'none'"}},
  };
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& src : sources) {
      if (src.empty()) continue;  // a setting left empty admits nothing
      out += ' ';
      out += src;
    }
  }
  return out;
}

}  // namespace tressival::configuration
