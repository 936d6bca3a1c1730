/*
 * Compresses in-memory files, lays them out in the order phf::build chooses and hands out an
 * AssetTable over the result. The constructor does all the work: it fills the item, hash and page
 * vectors first, derives keys and layouts from them, and joins everything in m_data last. table()
 * passes the address of m_data, so the object has to stay alive while a table made from it is in
 * use.
 */
#pragma once

// A small asset table built at run time the way the generator builds the embedded one.

#include <brotli/encode.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "deskshell/assets.hpp"

namespace deskshell::testing {

// BrotliEncoderCompress takes the buffer's capacity in `n` and leaves the number of bytes written
// there, so the final resize cuts the string to the compressed body.
inline std::string brotli(const std::string& s) {
  std::string out(BrotliEncoderMaxCompressedSize(s.size()) + 16, '\0');
  size_t n = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                        reinterpret_cast<const uint8_t*>(s.data()), &n,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

class TestAssetTable {
 public:
  // files: key -> uncompressed content; raw_bodies: key -> body stored as is (e.g. a corrupt one).
  TestAssetTable(const std::map<std::string, std::string>& files,
                 const std::map<std::string, std::string>& raw_bodies = {},
                 std::vector<std::string> script_hashes = {},
                 std::map<std::string, std::vector<std::string>> pages = {})
      : m_script_hash_texts(std::move(script_hashes)) {
    for (const auto& [k, v] : files) m_items.push_back({k, brotli(v)});
    for (const auto& [k, v] : raw_bodies) m_items.push_back({k, v});
    // The keys are views into the strings of m_items. Nothing may be added to m_items from here
    // on, as growth could move the strings away from under them.
    std::vector<std::string_view> keys;
    for (const auto& i : m_items) keys.push_back(i.first);
    auto layout = phf::build(keys);
    // slots[s] is the index of the item that belongs in slot s: with slots {2, 0, 1} the entries
    // become items 2, 0 and 1.
    for (std::size_t s = 0; s < m_items.size(); ++s) {
      const auto& item = m_items[layout->slots[s]];
      m_entries.push_back(AssetEntry{item.first, item.second});
    }
    for (const auto& t : m_script_hash_texts) m_script_hashes.push_back(CspHash{CspHashKind::Script, t});
    for (auto& [page, hashes] : pages) {
      m_page_keys.push_back(page);
      auto& list = m_page_hash_store.emplace_back();
      // Each text sits behind its own pointer, so its address stays the same when later pages make
      // the vector grow.
      for (auto& h : hashes) m_page_hash_texts.push_back(std::make_unique<std::string>(h));
      // The texts just added are the last hashes.size() ones: with 3 stored before and 2 new, i
      // runs over 3 and 4.
      for (std::size_t i = m_page_hash_texts.size() - hashes.size(); i < m_page_hash_texts.size(); ++i)
        list.push_back(CspHash{CspHashKind::Script, *m_page_hash_texts[i]});
    }
    std::vector<std::string_view> page_keys(m_page_keys.begin(), m_page_keys.end());
    auto page_layout = phf::build(page_keys);
    for (std::size_t s = 0; s < m_page_keys.size(); ++s) {
      const std::size_t i = page_layout->slots[s];
      m_pages.push_back(PageHashes{m_page_keys[i], m_page_hash_store[i]});
    }
    m_data = AssetTableData{layout->key, {}, m_entries, m_script_hashes, page_layout->key, {}, m_pages};
    m_displacements = layout->displacements;
    m_page_displacements = page_layout->displacements;
    m_data.displacements = m_displacements;
    m_data.page_displacements = m_page_displacements;
    m_data.key_bytes = layout->bytes;
    m_data.page_key_bytes = page_layout->bytes;
  }
  TestAssetTable(const TestAssetTable&) = delete;

  AssetTable table() const { return AssetTable(&m_data); }

 private:
  std::vector<std::pair<std::string, std::string>> m_items;
  std::vector<AssetEntry> m_entries;
  std::vector<std::string> m_script_hash_texts;
  std::vector<CspHash> m_script_hashes;
  std::vector<std::string> m_page_keys;
  std::vector<std::unique_ptr<std::string>> m_page_hash_texts;
  std::vector<std::vector<CspHash>> m_page_hash_store;
  std::vector<PageHashes> m_pages;
  std::vector<phf::Displacement> m_displacements;
  std::vector<phf::Displacement> m_page_displacements;
  AssetTableData m_data{};
};

}  // namespace deskshell::testing
