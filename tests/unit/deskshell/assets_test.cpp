/*
 * Follows an embedded page asset from lookup to response. The table finds a compressed body by
 * exact key, resolve_asset maps a requested path to a key with fallbacks, and serve_asset adds
 * status, content type and, for HTML, the policy with the page's script hashes. Most tests share
 * one fixture table that includes a corrupt body and an empty file. The policy rewriting, the type
 * lookup and the decompressor are also tested on their own.
 */
#include "deskshell/assets.hpp"

#include <gtest/gtest.h>

#include <set>

#include "deskshell/asset_response.hpp"
#include "deskshell/csp.hpp"
#include "test_asset_table.hpp"

namespace deskshell {
namespace {

using testing::TestAssetTable;

const std::string kIndex = "<!doctype html><title>entry</title>";
const std::string kSettings = "<!doctype html><title>settings</title>";
const std::string kDocsIndex = "<!doctype html><title>docs</title>";
const std::string kScript = "console.log('main')";

const TestAssetTable& fixture() {
  // The arguments are the files to compress, raw bodies stored as they are, the script hashes that
  // apply to all pages, and the extra hashes of single pages. The raw body gives a key that exists
  // but cannot be decompressed.
  static const TestAssetTable t({{"/index.html", kIndex},
                                 {"/settings.html", kSettings},
                                 {"/docs/index.html", kDocsIndex},
                                 {"/assets/index-ab12.js", kScript},
                                 {"/Logo.png", "png-bytes"},
                                 {"/empty.txt", ""}},
                                {{"/broken.js", "this is not brotli"}}, {"'sha256-AAAA'", "'sha256-BBBB'"},
                                {{"/index.html", {}}, {"/settings.html", {"'sha256-INLINE'"}}});
  return t;
}

TEST(AssetTable, LookupIsByExactKey) {
  const auto table = fixture().table();
  struct Case {
    const char* path;
    const char* expected;  // nullptr: absent
  };
  const Case cases[] = {
      {"/index.html", kIndex.c_str()},
      {"/assets/index-ab12.js", kScript.c_str()},
      {"/Logo.png", "png-bytes"},
      {"/empty.txt", ""},
      {"/logo.png", nullptr},   // letter case matters
      {"index.html", nullptr},  // get() does not normalise
      {"/index.html/", nullptr},
      {"/index.htm", nullptr},
      {"/broken.js", nullptr},  // a body that does not decompress is absent
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto got = table.get(c.path);
    // A null pointer means absent, while "" means present with no bytes: /empty.txt must yield an
    // empty string, not a missing value.
    if (c.expected) {
      ASSERT_TRUE(got) << c.path;
      EXPECT_EQ(*got, c.expected) << c.path;
    } else {
      EXPECT_FALSE(got) << c.path;
    }
  }
}

// Every key finds its own entry; a path that differs from a key in one byte, or by one byte more or less,
// finds nothing, whether the table hashes sampled words of a path or all of it.
TEST(AssetTable, FindsEachKeyAndNothingElse) {
  // Alike but for bytes no sampled word holds: these are hashed whole.
  const std::string alike_x = "/assets/x-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.js";
  const std::string alike_y = "/assets/y-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.js";
  // With the two long keys differing in one byte, a hash over samples alone could not tell them
  // apart. The loop below therefore runs over both ways of hashing.
  const TestAssetTable alike({{alike_x, "x"}, {alike_y, "y"}, {"/index.html", kIndex}});
  for (const auto* t : {&fixture(), &alike}) {
    const auto table = t->table();
    std::set<std::string> keys;
    for (const auto& e : table.iterate()) keys.emplace(e.key);
    for (const auto& e : table.iterate()) {
      const std::string key(e.key);
      EXPECT_EQ(table.find(key), &e) << key;
      std::vector<std::string> near{key + "/", key.substr(0, key.size() - 1), "/" + key, key.substr(1)};
      for (std::size_t i = 0; i < key.size(); ++i) {
        // The NUL byte checks that the whole length of a path counts: "/index.htm" followed by NUL
        // has 11 bytes and must not be cut to a shorter string.
        for (const char c : {'a', 'Z', '/', '.', '\0'}) {
          std::string other = key;
          other[i] = c;
          near.push_back(other);
        }
      }
      for (const auto& p : near) {
        // A replacement can equal the byte it replaces, which gives back the key itself, and a
        // neighbour can be another key; both are skipped.
        if (!keys.contains(p)) {
          EXPECT_EQ(table.find(p), nullptr) << p;
        }
      }
    }
    EXPECT_EQ(table.find(""), nullptr);
    // Unlike "", a default string_view has a null data pointer, so the lookup must cope with
    // length zero without reading from it.
    EXPECT_EQ(table.find(std::string_view{}), nullptr);
    EXPECT_EQ(table.find("/listings"), nullptr);
  }
}

TEST(AssetTable, ResolutionAndFallbacks) {
  const auto table = fixture().table();
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"/index.html", "/index.html"},
      {"index.html", "/index.html"},  // no leading "/"
      {"/settings", "/settings.html"},
      {"/settings/", "/settings.html"},
      {"/docs", "/docs/index.html"},
      {"\\docs\\", "/docs/index.html"},
      {"/listings", "/index.html"},  // a client-side route
      {"/conversations/42", "/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/LOGO.png", "/index.html"},
      {"/broken.js", "/index.html"},  // a corrupt body behaves as a missing entry
      {"/assets/index-ab12.js", "/assets/index-ab12.js"},
  };
  for (const auto& c : cases) {
    auto r = resolve_asset(table, c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->key, c.key) << c.path;
  }
}

TEST(AssetTable, WithoutAnEntryPageNothingAnswers) {
  const TestAssetTable t(std::map<std::string, std::string>{{"/a.js", "x"}});
  // The fallback itself needs /index.html. Without that key the resolution comes back empty, and
  // serving turns this into a 404.
  EXPECT_FALSE(resolve_asset(t.table(), "/b"));
  const auto response = serve_asset(t.table(), "default-src 'self'", "/b");
  EXPECT_EQ(response.status, 404);
}

TEST(AssetTable, ScriptHashesOfAPage) {
  const auto table = fixture().table();
  // Copies the hash texts into strings so that whole lists, including their order, can be
  // compared.
  auto texts = [](const std::vector<CspHash>& hs) {
    std::vector<std::string> out;
    for (const auto& h : hs) out.emplace_back(h.text);
    return out;
  };
  EXPECT_EQ(texts(table.script_hashes("/index.html")),
            (std::vector<std::string>{"'sha256-AAAA'", "'sha256-BBBB'"}));
  // The shared hashes come first and the page's own follow. The entry page is registered with an
  // empty list, so it gets the same answer as a page the table does not know.
  EXPECT_EQ(texts(table.script_hashes("/settings.html")),
            (std::vector<std::string>{"'sha256-AAAA'", "'sha256-BBBB'", "'sha256-INLINE'"}));
  EXPECT_EQ(texts(table.script_hashes("/other.html")),
            (std::vector<std::string>{"'sha256-AAAA'", "'sha256-BBBB'"}));
}

TEST(AssetResponse, HtmlCarriesThePolicyWithThePagesHashes) {
  const auto table = fixture().table();
  const std::string policy = "default-src 'self'; script-src 'self'; object-src 'none'";
  // No such key exists, so the entry page is served with status 200, not as an error or a
  // redirect.
  const auto page = serve_asset(table, policy, "/listings");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
  EXPECT_EQ(page.body, kIndex);
  EXPECT_EQ(page.content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; object-src 'none'");
  // The hashes are looked up by the resolved key. The request says /settings, but the inline hash
  // is registered under /settings.html, so using the requested path would lose it and the browser
  // would block that inline script.
  const auto settings = serve_asset(table, policy, "/settings");
  EXPECT_EQ(
      settings.content_security_policy,
      "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB' 'sha256-INLINE'; object-src 'none'");
  const auto script = serve_asset(table, policy, "/assets/index-ab12.js");
  EXPECT_EQ(script.content_type, "text/javascript");
  EXPECT_EQ(script.body, kScript);
  // Anything but HTML leaves the policy unset, which differs from an empty policy.
  EXPECT_FALSE(script.content_security_policy);
}

TEST(Csp, HashesGoIntoScriptSrc) {
  const CspHash hashes[] = {{CspHashKind::Script, "'sha256-X'"}, {CspHashKind::Style, "'sha256-S'"}};
  struct Case {
    const char* policy;
    const char* expected;
  };
  // An existing script-src gets the hash appended. Without one, the default-src sources are copied
  // into a new script-src, because that directive replaces default-src for scripts and a lone hash
  // would lock out 'self'. With neither, the new directive holds the hash alone. The style hash
  // must not show up in any result.
  const Case cases[] = {
      {"default-src 'self'; script-src 'self'", "default-src 'self'; script-src 'self' 'sha256-X'"},
      {"script-src 'self';object-src 'none'", "script-src 'self' 'sha256-X'; object-src 'none'"},
      {"default-src 'self' https://a.example",
       "default-src 'self' https://a.example; script-src 'self' https://a.example 'sha256-X'"},
      {"object-src 'none'", "object-src 'none'; script-src 'sha256-X'"},
  };
  for (const auto& c : cases) EXPECT_EQ(csp_with_script_hashes(c.policy, hashes), c.expected) << c.policy;
  // With no hashes to add, the policy comes back as it was.
  EXPECT_EQ(csp_with_script_hashes("script-src 'self'", {}), "script-src 'self'");
}

TEST(Mime, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // The extension is compared without regard to letter case, and a dot counts just in the last
  // path segment: /dir.d/noext has no extension. Unknown and missing extensions fall back to the
  // generic binary type.
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/assets/a-1.js", "text/javascript"},
      {"/a.MJS", "text/javascript"},
      {"/assets/i.css", "text/css"},
      {"/vite.svg", "image/svg+xml"},
      {"/logo.png", "image/png"},
      {"/f.woff2", "font/woff2"},
      {"/data.json", "application/json"},
      {"/x.wasm", "application/wasm"},
      {"/noext", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
      {"/a.unknown", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
}

TEST(Brotli, TruncatedOrTrailingBytesAreRefused) {
  const std::string body = testing::brotli(std::string(10000, 'a') + "tail");
  // The 10000 repeated bytes plus the 4 of "tail" make 10004, a far larger output than its
  // compressed input, so the output has to grow beyond the input size.
  EXPECT_EQ(brotli_decompress(body)->size(), 10004u);
  EXPECT_FALSE(brotli_decompress(body.substr(0, body.size() / 2)));
  // The stream must end exactly where the input ends; a complete stream with one byte after it is
  // refused as well.
  EXPECT_FALSE(brotli_decompress(body + "x"));
}

}  // namespace
}  // namespace deskshell
