#pragma once

// The signed self-updater: reads the manifest at the configured endpoint, downloads the new program
// file with progress, and replaces the running program file only after its minisign signature
// verifies against the configured public key.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/http_client.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace deskshell {

using tressival::Json;
using tressival::Result;

inline constexpr const char* kUpdateTarget = "linux-x86_64";

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of the two-line minisign public-key file
};
UpdaterSettings updater_settings_from(const Json& plugin_settings);

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // base64 of the minisign signature file
  Json raw;
};

// {version, notes?, pub_date?, url, signature} or the same download under `platforms[target]`.
Result<UpdateManifest> parse_update_manifest(const Json& manifest, std::string_view target = kUpdateTarget);

// Dotted whole numbers with an optional leading "v"; fails on any other form.
Result<bool> is_newer_version(std::string_view candidate, std::string_view current);

// Checks `bytes` against the manifest's signature and the configured key; then, only then, puts them
// in place of `target` in one atomic rename (mode 0755).
Result<void> install_update_file(const std::filesystem::path& target, std::string_view bytes,
                                 std::string_view signature_b64, std::string_view pubkey_b64);

// A download's progress as the page's updater reads it: "Started" {contentLength}, "Progress"
// {chunkLength}, "Finished".
using UpdateProgress = std::function<void(const Json& event)>;

using Headers = std::vector<std::pair<std::string, std::string>>;

class Updater {
 public:
  Updater(UpdaterSettings settings, std::string current_version);

  // None when the manifest names no newer version (or the server answers 204).
  tressival::asio::awaitable<Result<std::optional<UpdateManifest>>> check(Headers headers,
                                                                          std::chrono::milliseconds timeout);
  tressival::asio::awaitable<Result<std::string>> download(UpdateManifest manifest, Headers headers,
                                                           UpdateProgress progress);
  Result<void> install(const UpdateManifest& manifest, std::string_view bytes,
                       const std::filesystem::path& target) const;

 private:
  UpdaterSettings m_settings;
  std::string m_current;
};

}  // namespace deskshell
