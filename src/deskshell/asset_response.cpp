/*
 * Maps a request path to a status, content type and body.
 */
#include "deskshell/asset_response.hpp"

#include "deskshell/csp.hpp"

namespace deskshell {

AssetResponse serve_asset(const AssetTable& table, std::string_view policy, std::string_view path) {
  auto asset = resolve_asset(table, path);
  if (!asset) return AssetResponse{404, "text/plain", "not found", std::nullopt};
  AssetResponse r{200, std::string(mime_type_for(asset->key)), std::move(asset->bytes), std::nullopt};
  if (r.content_type == "text/html") {
    // Looks up by the key that answered, not the requested path: "/settings" may have been served
    // from "/settings.html".
    const auto hashes = table.script_hashes(asset->key);
    r.content_security_policy = csp_with_script_hashes(policy, hashes);
  }
  return r;
}

}  // namespace deskshell
