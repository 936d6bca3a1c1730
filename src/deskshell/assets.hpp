#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deskshell/perfect_hash.hpp"

namespace deskshell {

enum class CspHashKind { Script, Style };

// One hash source of the content-security policy, e.g. 'sha256-…' (the quotes are part of the text).
struct CspHash {
  CspHashKind kind;
  std::string_view text;
};

// One file of the built page: its request path and its brotli-compressed bytes.
struct AssetEntry {
  std::string_view key;
  std::string_view body;
};

struct PageHashes {
  std::string_view page;
  std::span<const CspHash> hashes;
};

// The static data the build step generates. Entries and pages sit in their perfect-hash slot order.
struct AssetTableData {
  std::uint64_t hash_key;
  std::span<const phf::Displacement> displacements;
  std::span<const AssetEntry> entries;
  std::span<const CspHash> global_script_hashes;
  std::uint64_t page_hash_key;
  std::span<const phf::Displacement> page_displacements;
  std::span<const PageHashes> pages;
  // What each hash reads of a path.
  phf::KeyBytes key_bytes = phf::KeyBytes::All;
  phf::KeyBytes page_key_bytes = phf::KeyBytes::All;
};

// The embedded page: a read-only view of generated constants. Bodies stay compressed until served.
class AssetTable {
 public:
  constexpr explicit AssetTable(const AssetTableData* data) : m_data(data) {}

  // Does nothing: the table is static data.
  void setup() const {}
  // The decompressed bytes of the entry whose key equals `path` byte for byte; none when absent or when
  // the body does not decompress.
  std::optional<std::string> get(std::string_view path) const;
  // Every (key, compressed body) pair.
  std::span<const AssetEntry> iterate() const { return m_data->entries; }
  // The global script hashes and the page's own list (nothing extra for a path outside the page map).
  std::vector<CspHash> script_hashes(std::string_view page) const;

  // The entry for an exact key without decompressing it.
  const AssetEntry* find(std::string_view path) const;

 private:
  const AssetTableData* m_data;
};

// Brotli-decompresses a whole body; none when it is not a complete, valid stream.
std::optional<std::string> brotli_decompress(std::string_view compressed);

// The request path as a table key: a leading "/", "/" as separator, no trailing "/" (a bare "/" stays).
std::string normalize_asset_key(std::string_view path);

struct ResolvedAsset {
  std::string key;  // the entry that answered, after the fallbacks
  std::string bytes;
};

// The path, then path + ".html", then path + "/index.html", then "/index.html".
std::optional<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view path);

// Content type by the file's extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace deskshell
