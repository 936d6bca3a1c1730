/*
 * Tests the updater in three parts: installing a signed file over the program, comparing version
 * numbers and reading the update manifest. The install tests sign with TestSigner, spoil one part
 * at a time and then look at the program file, which must hold the new bytes after a success and
 * the old ones after a refusal. The version and manifest tests call plain functions and touch no
 * files.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "deskshell/plugins/minisign.hpp"
#include "deskshell/plugins/updater.hpp"
#include "support/atomic_file.hpp"
#include "unit/plugins/test_signer.hpp"

namespace tressival::plugin_tests {
namespace {

namespace fs = std::filesystem;

class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tv-update-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    target = dir / "tressival";
    // Starts out executable, as a real program is, with content that a refused update must leave
    // in place.
    ASSERT_TRUE(support::write_file_atomic(target, "old program", 0755));
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string target_content() { return *support::read_file(target); }

  fs::path dir, target;
};

TEST_F(UpdateInstall, OnlyAMatchingSignatureReplacesTheProgram) {
  const TestSigner release, stranger;
  // The control bytes show that the data is written as it is. The space after \x02 ends the
  // escape; without it the `b` of "bytes" would be read as another hex digit.
  const std::string update = "new program \x01\x02 bytes";
  std::string tampered_comment = release.signature_file(update);
  // Alters only the comment text. The signature over the data still holds, so the refusal must
  // come from the second signature, which covers the comment.
  tampered_comment.replace(tampered_comment.find("timestamp"), 9, "timestampX");
  std::string other_key_id = release.signature_file(update);
  {
    // Same signature, but the key id names another key.
    auto lines = other_key_id;
    // Start of the second line, which holds the key id and the signature in base64.
    auto second = lines.find('\n') + 1;
    auto raw = *deskshell::decode_base64(lines.substr(second, lines.find('\n', second) - second));
    // Bytes 0 and 1 are the algorithm letters, so byte 2 is the first of the key id. Flipping one
    // bit is certain to give a different id, and the signature bytes stay as they were.
    raw[2] ^= 0x01;
    other_key_id =
        lines.substr(0, second) + deskshell::encode_base64(raw) + lines.substr(lines.find('\n', second));
  }

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
    std::string pubkey;
    const char* error;  // nullptr: installed
  };
  // Each refused row differs from a good one in a single part. A signature is accepted both in
  // base64 and as the plain file text.
  const Case cases[] = {
      {"good", update, release.signature(update), release.pubkey_setting(), nullptr},
      {"good, prehashed", update, release.signature(update, true), release.pubkey_setting(), nullptr},
      {"signature file as plain text", update, release.signature_file(update), release.pubkey_setting(),
       nullptr},
      {"wrong key", update, stranger.signature(update), release.pubkey_setting(), "made with another key"},
      {"key id of another key", update, deskshell::encode_base64(other_key_id), release.pubkey_setting(),
       "made with another key"},
      {"tampered file", update + "!", release.signature(update), release.pubkey_setting(),
       "does not match the downloaded file"},
      {"tampered prehashed file", "x" + update, release.signature(update, true), release.pubkey_setting(),
       "does not match the downloaded file"},
      {"tampered trusted comment", update, deskshell::encode_base64(tampered_comment),
       release.pubkey_setting(), "trusted comment"},
      {"missing signature", update, "", release.pubkey_setting(), "signature is missing"},
      {"signature not base64", update, "%%%not base64%%%", release.pubkey_setting(), "malformed"},
      {"signature of two lines", update, deskshell::encode_base64("untrusted comment: x\nRWQ=\n"),
       release.pubkey_setting(), "malformed"},
      {"unusable public key", update, release.signature(update), deskshell::encode_base64("garbage"),
       "public key is not usable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the old program back for each row; otherwise the result of an earlier good row would
    // still be there and hide what this row did.
    ASSERT_TRUE(support::write_file_atomic(target, "old program", 0755));
    auto r = deskshell::install_update_file(target, c.data, c.signature, c.pubkey);
    if (!c.error) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(target_content(), c.data);
      // The new file must be executable too, or the updated program could not be started.
      EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    } else {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
      EXPECT_EQ(target_content(), "old program");
    }
  }
  // Nothing but the program file is left in its folder.
  std::size_t files = 0;
  // Run after the good and the refused rows alike, so a temporary file left by either raises the
  // count above 1.
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

TEST(UpdaterVersions, NewerOnlyWhenANumberIsLarger) {
  struct Case {
    const char* candidate;
    bool newer;
  };
  const Case cases[] = {{"1.2.85", true},   {"v1.3", true},      {"2.0.0", true},    {"1.2.84", false},
                        {"v1.2.10", false}, {"1.2.84.0", false}, {"1.2.84.1", true}, {"0.9.99", false}};
  for (const auto& c : cases) {
    auto r = deskshell::is_newer_version(c.candidate, "1.2.84");
    ASSERT_TRUE(r) << c.candidate;
    EXPECT_EQ(*r, c.newer) << c.candidate;
  }
  // These must give an error, not the answer "not newer": the check is on the result itself, which
  // is true for an older but readable version.
  for (const char* bad : {"1.2.x", "", "v", "1..2", "1.2.84-beta"})
    EXPECT_FALSE(deskshell::is_newer_version(bad, "1.2.84")) << bad;
}

TEST(UpdaterManifest, TopLevelOrPerPlatformDownload) {
  auto flat = deskshell::parse_update_manifest(
      Json{{"version", "1.3.0"}, {"notes", "Faster posting"}, {"url", "http://h/t"}, {"signature", "c2ln"}});
  ASSERT_TRUE(flat) << flat.error();
  EXPECT_EQ(flat->url, "http://h/t");
  EXPECT_EQ(flat->notes, "Faster posting");

  // With no top-level url, the download comes from the entry for linux-x86_64, the platform this
  // test expects to run on.
  auto per_platform = deskshell::parse_update_manifest(
      Json{{"version", "1.3.0"},
           {"platforms", {{"linux-x86_64", {{"url", "http://h/linux"}, {"signature", "c2ln"}}}}}});
  ASSERT_TRUE(per_platform) << per_platform.error();
  EXPECT_EQ(per_platform->url, "http://h/linux");

  // Refused in turn: no version, no download at all, an entry for another platform only, and a
  // manifest that is not an object.
  EXPECT_FALSE(deskshell::parse_update_manifest(Json{{"url", "http://h/t"}}));
  EXPECT_FALSE(deskshell::parse_update_manifest(Json{{"version", "1.3.0"}}));
  EXPECT_FALSE(deskshell::parse_update_manifest(
      Json{{"version", "1.3.0"}, {"platforms", {{"windows-x86_64", {{"url", "http://h/w"}}}}}}));
  EXPECT_FALSE(deskshell::parse_update_manifest(Json::array()));
}

}  // namespace
}  // namespace tressival::plugin_tests
