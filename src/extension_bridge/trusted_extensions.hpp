#pragma once

// The browser extensions the agent has allowed to connect when the build names no companion ids. The
// list lives in the data folder, so an extension is paired once; a refusal holds for the run only.

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "extension_bridge/extension_ids.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tressival::extension_bridge {

inline constexpr std::string_view kTrustedExtensionsFile = "trusted-extensions.json";

struct TrustedExtension {
  std::string id;
  std::optional<std::string> version;  // the version it last reported, when it has connected
  std::string allowed_at;              // RFC 3339, UTC

  bool operator==(const TrustedExtension&) const = default;
};

// The file's content: {"extensions":[{"allowedAt","id","version"?}, ...]}. Entries whose id is not an
// extension id, and repeats, are dropped.
Result<std::vector<TrustedExtension>> parse_trusted_extensions(std::string_view text);
std::string trusted_extensions_text(const std::vector<TrustedExtension>& list);

class TrustedExtensions {
 public:
  // Without a file every answer holds for the run only.
  explicit TrustedExtensions(std::optional<std::filesystem::path> file = std::nullopt);

  // Reads the file. A file that cannot be read as the list is moved aside (nothing is trusted from it,
  // and it is not overwritten); the error says so.
  Result<void> load();

  Pairing pairing(std::string_view id) const;
  std::vector<TrustedExtension> list() const;

  // True when the caller is to ask the agent about `id` now: it is unknown, was not asked in this run, and
  // no other question is open. The caller answers with allow() or deny().
  bool begin_asking(std::string_view id);
  // The answer to the open question (allow also trusts an id that was never asked about).
  Result<void> allow(std::string_view id, std::string allowed_at);
  void deny(std::string_view id);

  // Withdraws the trust; the id counts as refused for the rest of the run. False when it was not trusted.
  // The error is a failed save: the id is removed for this run all the same.
  Result<bool> remove(std::string_view id);

  // What an authenticated session reported; kept with a trusted id and shown in a later question.
  void note_version(std::string_view id, std::string version);
  std::optional<std::string> version_of(std::string_view id) const;

  const std::optional<std::filesystem::path>& file() const { return m_file; }

 private:
  // Writes the list as it is when the write begins; writes go one at a time, so the last one to run
  // holds the latest list.
  Result<void> save() const;
  void end_asking_locked(std::string_view id);

  std::optional<std::filesystem::path> m_file;
  mutable std::mutex m_save_mutex;
  mutable std::mutex m_mutex;
  std::vector<TrustedExtension> m_trusted;
  std::set<std::string, std::less<>> m_denied;
  std::set<std::string, std::less<>> m_asked;
  std::optional<std::string> m_open_question;
  std::unordered_map<std::string, std::string> m_versions;
};

}  // namespace tressival::extension_bridge
