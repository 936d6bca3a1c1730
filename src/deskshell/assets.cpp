/*
 * Looks up the embedded page files, decompresses them and picks their content type. A request path
 * is first normalized, then tried under up to four keys, each through a perfect-hash lookup
 * followed by brotli decoding. The table data is only read, so lookups share no changing state.
 */
#include "deskshell/assets.hpp"

#include <brotli/decode.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <utility>

namespace deskshell {

// Decodes in 64 KiB pieces. The decoder advances the input pointer and count itself, so each pass
// only has to offer the output buffer afresh.
std::optional<std::string> brotli_decompress(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  std::array<std::uint8_t, 64 * 1024> buffer;
  size_t available_in = compressed.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    result =
        BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // What the decoder left unused is subtracted, so a pass that fills 100 bytes appends just
    // those.
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  }
  // Truncated input ends the loop asking for more and is refused here, as are extra bytes after
  // the end of the stream.
  const bool complete = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  BrotliDecoderDestroyInstance(state);
  if (!complete) return std::nullopt;
  return out;
}

const AssetEntry* AssetTable::find(std::string_view path) const {
  const std::span<const AssetEntry> entries = m_data->entries;
  if (entries.empty()) return nullptr;
  // The hash yields a slot for absent paths too, so the key found there must still be compared.
  // The empty table is ruled out beforehand because it has no slot to give.
  const AssetEntry& e =
      entries[phf::slot(m_data->hash_key, m_data->displacements, entries.size(), path, m_data->key_bytes)];
  // memcmp itself: the string view comparison was called out of line, with the key spilled to memory.
  const bool same = e.key.size() == path.size() &&
                    (path.empty() || std::memcmp(e.key.data(), path.data(), path.size()) == 0);
  return same ? &e : nullptr;
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  const AssetEntry* e = find(path);
  if (!e) return std::nullopt;
  return brotli_decompress(e->body);
}

std::vector<CspHash> AssetTable::script_hashes(std::string_view page) const {
  std::vector<CspHash> out(m_data->global_script_hashes.begin(), m_data->global_script_hashes.end());
  if (!m_data->pages.empty()) {
    const std::size_t s = phf::slot(m_data->page_hash_key, m_data->page_displacements, m_data->pages.size(),
                                    page, m_data->page_key_bytes);
    const PageHashes& p = m_data->pages[s];
    // As with assets, an unknown page also lands in some slot; without this comparison it would
    // receive another page's hashes.
    if (p.page == page) out.insert(out.end(), p.hashes.begin(), p.hashes.end());
  }
  return out;
}

// Examples: "a\b/" becomes "/a/b" and an empty path becomes "/". Only one trailing slash is
// dropped.
std::string normalize_asset_key(std::string_view path) {
  std::string key(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
  if (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// For "/" the last candidate, "/index.html", is the one meant to fit. A missing "/logo.png" also
// falls through to it, so the caller must take the content type from the returned key. A body that
// fails to decompress counts as not found.
std::optional<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view path) {
  const std::string key = normalize_asset_key(path);
  const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html", "/index.html"};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0) spdlog::debug("[assets] {} not found, trying {}", candidates[i - 1], candidates[i]);
    if (auto bytes = table.get(candidates[i])) return ResolvedAsset{candidates[i], std::move(*bytes)};
  }
  return std::nullopt;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
      {"html", "text/html"},        {"htm", "text/html"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"},
      {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},
      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},         {"webp", "image/webp"},
      {"avif", "image/avif"},       {"ico", "image/x-icon"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},          {"otf", "font/otf"},
      {"txt", "text/plain"},        {"xml", "application/xml"},
      {"wasm", "application/wasm"}, {"mp4", "video/mp4"},
  }};
  // Only the last path segment is searched for a dot, so "/v1.2/readme" has no extension and gets
  // the generic type.
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // Lower-cased to fit the table, so "LOGO.PNG" is still image/png. The returned view points to a
  // string literal and stays valid.
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

}  // namespace deskshell
