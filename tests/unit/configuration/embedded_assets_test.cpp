// Properties of whatever page the build embedded (the real one or the fixture).
#include "configuration/embedded_assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tressival::configuration {
namespace {

// Builds a hash source as a policy writes it: SHA-256, then base64, inside single quotes. The 32
// digest bytes encode to 44 characters plus a terminating NUL, which fits the 64-byte buffer; n
// leaves the NUL out.
std::string csp_hash_of(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

bool is_script(std::string_view key) {
  return key.ends_with(".js") || key.ends_with(".mjs");
}

TEST(EmbeddedAssets, EveryEntryIsFoundByItsExactKeyAndDecompresses) {
  const auto table = embedded_asset_table();
  ASSERT_FALSE(table.iterate().empty());
  for (const auto& e : table.iterate()) {
    ASSERT_EQ(e.key.front(), '/');
    // Compares addresses, so find must return the entry inside the table and not an equal copy.
    EXPECT_EQ(table.find(e.key), &e) << e.key;
    EXPECT_TRUE(table.get(e.key).has_value()) << e.key;
  }
  EXPECT_TRUE(table.get("/index.html").has_value());
}

// A path one byte off a key (changed anywhere, one more, one less) is no key of the page.
TEST(EmbeddedAssets, APathOffAKeyFindsNothing) {
  const auto table = embedded_asset_table();
  std::set<std::string, std::less<>> keys;
  for (const auto& e : table.iterate()) keys.emplace(e.key);
  for (const auto& key : keys) {
    std::vector<std::string> near{key + "x", key.substr(0, key.size() - 1), key + "/"};
    for (std::size_t i = 0; i < key.size(); ++i) {
      std::string other = key;
      // Swaps in '-' where the byte is already '_', so the altered path differs from the key at
      // each position.
      other[i] = other[i] == '_' ? '-' : '_';
      near.push_back(other);
    }
    for (const auto& p : near) {
      // A near miss may happen to be another real key, which is rightly found.
      if (!keys.contains(p)) {
        EXPECT_EQ(table.find(p), nullptr) << p;
      }
    }
  }
  for (const char* p : {"", "/", "/listings", "/index.htm", "/INDEX.HTML", "index.html"})
    EXPECT_EQ(table.find(p), nullptr) << p;
}

TEST(EmbeddedAssets, OneHashPerScriptOverTheDecompressedScript) {
  const auto table = embedded_asset_table();
  // A multiset, so two scripts with the same content must contribute their hash twice.
  std::multiset<std::string> expected;
  for (const auto& e : table.iterate())
    if (is_script(e.key)) expected.insert(csp_hash_of(*table.get(e.key)));
  std::multiset<std::string> actual;
  // Asks for a page with no hashes of its own, leaving just those of the script files.
  for (const auto& h : table.script_hashes("/some-other-page.html")) {
    EXPECT_EQ(h.kind, deskshell::CspHashKind::Script);
    // 8 characters of 'sha256- with its opening quote, 44 of base64 and the closing quote make 53.
    EXPECT_EQ(h.text.size(), 53u);
    actual.insert(std::string(h.text));
  }
  EXPECT_EQ(actual, expected);
}

TEST(EmbeddedAssets, IdenticalFilesShareOneBody) {
  const auto table = embedded_asset_table();
  std::map<std::string, const char*> body_of_content;
  std::set<const char*> bodies;
  for (const auto& e : table.iterate()) {
    const std::string content = *table.get(e.key);
    // emplace keeps the first body seen for a content, so a later file with equal content is
    // compared with that first pointer.
    auto [it, fresh] = body_of_content.emplace(content, e.body.data());
    EXPECT_EQ(it->second, e.body.data()) << e.key << " repeats another file's content in a body of its own";
    if (fresh) {
      // The reverse direction: content not seen before must not point at a body already in use.
      EXPECT_TRUE(bodies.insert(e.body.data()).second) << e.key << " shares a body with different content";
    }
  }
}

TEST(EmbeddedAssets, TheEntryPageHasNoHashesOfItsOwn) {
  const auto table = embedded_asset_table();
  // An unknown page gets the shared script hashes alone, so equal sizes mean the entry page adds
  // nothing to them.
  EXPECT_EQ(table.script_hashes("/index.html").size(), table.script_hashes("/not-a-page").size());
}

}  // namespace
}  // namespace tressival::configuration
