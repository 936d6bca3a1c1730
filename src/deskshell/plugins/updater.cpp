/*
 * Finds, fetches and installs a newer program file. `check` asks for a manifest and returns it
 * only when its version beats the current one, `download` collects the file it names in memory
 * while reporting progress, and `install` verifies those bytes before writing them. An Updater
 * keeps just its settings and the current version, so the caller carries the manifest and the
 * bytes from step to step. The two network steps are coroutines, while `install` is an ordinary
 * call that blocks on the disk.
 */
#include "deskshell/plugins/updater.hpp"

#include <fmt/format.h>

#include <charconv>

#include "deskshell/plugins/minisign.hpp"
#include "support/atomic_file.hpp"

namespace deskshell {

using tressival::err;

// Settings of the wrong type are skipped without a word; an endpoint list left empty shows up
// later as an error from `check`.
UpdaterSettings updater_settings_from(const Json& s) {
  UpdaterSettings out;
  if (!s.is_object()) return out;
  if (s.contains("endpoints") && s["endpoints"].is_array())
    for (const auto& e : s["endpoints"])
      if (e.is_string()) out.endpoints.push_back(e.get<std::string>());
  if (s.contains("pubkey") && s["pubkey"].is_string()) out.pubkey = s["pubkey"].get<std::string>();
  return out;
}

namespace {

// A field of the wrong type reads like an absent one, so numeric `notes` count as no notes.
std::optional<std::string> text_field(const Json& j, const char* name) {
  if (!j.is_object() || !j.contains(name) || !j[name].is_string()) return std::nullopt;
  return j[name].get<std::string>();
}

// Splits at the dots into numbers: "v1.10.0" becomes 1, 10, 0.
Result<std::vector<std::uint64_t>> version_parts(std::string_view v) {
  if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
  std::vector<std::uint64_t> parts;
  while (true) {
    const auto dot = v.find('.');
    // Without a further dot the position is npos, and substr then takes all that is left.
    const std::string_view part = v.substr(0, dot);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // The number must fill the whole part, so "1.2-beta", "1..2", "1." and an empty text all fail,
    // as does a part too large for 64 bits.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size())
      return err(fmt::format("invalid version {}", v));
    parts.push_back(n);
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return parts;
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(const Json& m, std::string_view target) {
  if (!m.is_object()) return err("invalid update manifest: not a JSON object");
  UpdateManifest out;
  auto version = text_field(m, "version");
  if (!version) return err("invalid update manifest: no version");
  out.version = *version;
  out.notes = text_field(m, "notes");
  out.pub_date = text_field(m, "pub_date");
  // Points at the object that holds `url` and `signature`: the manifest itself, or the target's
  // entry. Once `platforms` is present, a top-level url is no longer considered, even if the
  // target is not listed.
  const Json* download = &m;
  if (m.contains("platforms")) {
    const Json& platforms = m["platforms"];
    if (!platforms.is_object() || !platforms.contains(std::string(target)))
      return err(fmt::format("the update manifest offers nothing for {}", target));
    download = &platforms[std::string(target)];
  }
  auto url = text_field(*download, "url");
  if (!url || url->empty()) return err("invalid update manifest: no download url");
  out.url = *url;
  // A manifest without a signature is still read; the install refuses it.
  out.signature = text_field(*download, "signature").value_or("");
  // Kept whole because the plugin passes the manifest on to the page as well.
  out.raw = m;
  return out;
}

Result<bool> is_newer_version(std::string_view candidate, std::string_view current) {
  TV_TRY(auto a, version_parts(candidate));
  TV_TRY(auto b, version_parts(current));
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Missing parts count as 0, so 1.2 and 1.2.0 are equal. Parts compare as numbers: for 1.10
    // against 1.9 the second pair, 10 and 9, decides, and the candidate is newer.
    const std::uint64_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

Result<void> install_update_file(const std::filesystem::path& target, std::string_view bytes,
                                 std::string_view signature_b64, std::string_view pubkey_b64) {
  // The configured key is checked before the signature, so a bad configuration is reported as such
  // and not as a refused update.
  auto key_file = decode_base64(pubkey_b64);
  if (!key_file) return err("the updater's public key is not usable: not valid base64");
  auto key = parse_minisign_public_key(*key_file);
  if (!key) return err(fmt::format("the updater's public key is not usable: {}", key.error()));
  if (signature_b64.empty()) return err("update refused: the update signature is missing");
  std::string signature_file;
  // The signature may be the plain text of a minisign file, known by its first words, or base64 of
  // that text; both end up as the same file text.
  if (signature_b64.rfind("untrusted comment:", 0) == 0) {
    signature_file = std::string(signature_b64);
  } else {
    auto decoded = decode_base64(signature_b64);
    if (!decoded) return err("update refused: the update signature is malformed: not valid base64");
    signature_file = std::move(*decoded);
  }
  // The buffer verified here is the very one written below. Nothing touches the target before this
  // check has passed.
  if (auto verified = verify_minisign(bytes, signature_file, *key); !verified)
    return err(fmt::format("update refused: {}", verified.error()));
  if (auto written = tressival::support::write_file_atomic(target, bytes, 0755); !written)
    return err(fmt::format("failed to install the update into {}: {}", target.string(), written.error()));
  return {};
}

Updater::Updater(UpdaterSettings settings, std::string current_version)
    : m_settings(std::move(settings)), m_current(std::move(current_version)) {}

tressival::asio::awaitable<Result<std::optional<UpdateManifest>>> Updater::check(
    Headers headers, std::chrono::milliseconds timeout) {
  using Answer = Result<std::optional<UpdateManifest>>;
  if (m_settings.endpoints.empty()) co_return Answer(err("the updater has no endpoint"));
  tressival::support::HttpRequest request;
  // Only the first endpoint is asked; the others are not tried when it fails.
  request.url = m_settings.endpoints.front();
  request.headers = std::move(headers);
  request.timeout = timeout;
  tressival::support::HttpClient client;
  auto outcome = co_await client.send(std::move(request));
  if (!outcome) co_return Answer(err(fmt::format("update check failed: {}", outcome.error().message)));
  // Must come before the parsing, as a 204 has no body. An empty optional means "no update" and
  // stays distinct from an error.
  if (outcome->status == 204) co_return Answer(std::optional<UpdateManifest>());
  if (!outcome->success())
    co_return Answer(err(fmt::format("update check failed: the server answered status {}", outcome->status)));
  auto json = tressival::support::parse_json(outcome->body);
  if (!json) co_return Answer(err(fmt::format("update check failed: {}", json.error())));
  auto manifest = parse_update_manifest(*json);
  if (!manifest) co_return Answer(std::move(manifest).take_error());
  auto newer = is_newer_version(manifest->version, m_current);
  if (!newer) co_return Answer(err(fmt::format("invalid update manifest: {}", newer.error())));
  if (!*newer) co_return Answer(std::optional<UpdateManifest>());
  co_return Answer(std::optional<UpdateManifest>(std::move(*manifest)));
}

tressival::asio::awaitable<Result<std::string>> Updater::download(UpdateManifest manifest, Headers headers,
                                                                  UpdateProgress progress) {
  tressival::support::HttpRequest request;
  request.url = manifest.url;
  request.headers = std::move(headers);
  request.headers.emplace_back("Accept", "application/octet-stream");
  // The body and the flag are shared because the callbacks move away with the request, while this
  // coroutine still needs the body afterwards.
  auto body = std::make_shared<std::string>();
  auto good_status = std::make_shared<bool>(false);
  request.on_response_head = [progress, good_status](long status,
                                                     const std::map<std::string, std::string>& h) {
    *good_status = status >= 200 && status < 300;
    if (!*good_status) return true;  // answered below, once the exchange ends
    Json data = Json::object();
    if (auto it = h.find("content-length"); it != h.end()) {
      std::uint64_t n = 0;
      auto [end, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), n);
      // The length is passed on only if the whole header is a number; otherwise "Started" carries
      // empty data and the page has no total.
      if (ec == std::errc() && end == it->second.data() + it->second.size()) data["contentLength"] = n;
    }
    if (progress) progress(Json{{"event", "Started"}, {"data", data}});
    return true;
  };
  request.on_body_chunk = [body, progress, good_status](std::string_view chunk) {
    // The body of an error answer is neither collected nor reported as progress.
    if (!*good_status) return true;
    body->append(chunk);
    if (progress) progress(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
    return true;
  };
  tressival::support::HttpClient client;
  auto outcome = co_await client.send(std::move(request));
  if (!outcome) co_return err(fmt::format("update download failed: {}", outcome.error().message));
  if (!outcome->success())
    co_return err(fmt::format("update download failed: the server answered status {}", outcome->status));
  // Sent only after a complete exchange with a good status. A download that breaks off after some
  // chunks ends with the error and no "Finished".
  if (progress) progress(Json{{"event", "Finished"}});
  co_return std::move(*body);
}

Result<void> Updater::install(const UpdateManifest& manifest, std::string_view bytes,
                              const std::filesystem::path& target) const {
  // The signature comes from the manifest but the key from the settings, so a manifest cannot
  // vouch for itself.
  return install_update_file(target, bytes, manifest.signature, m_settings.pubkey);
}

}  // namespace deskshell
