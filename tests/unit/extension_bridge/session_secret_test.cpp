/*
 * Pins down the three helpers behind the session secret: bytes to hex text, a new secret per call,
 * and the comparison of two secrets.
 */
#include "extension_bridge/session_secret.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

namespace tressival::extension_bridge {
namespace {

TEST(HexEncode, LowerCaseTwoDigitsPerByte) {
  // 0x00 and 0x0a need their leading zero: without padding the text would be shorter than two
  // digits per byte and could not be split back into bytes.
  const std::vector<unsigned char> bytes = {0x00, 0xff, 0x0a, 0xb1};
  EXPECT_EQ(hex_encode(bytes), "00ff0ab1");
  EXPECT_EQ(hex_encode({}), "");
}

TEST(GenerateBridgeSecret, SixtyFourHexDigitsAndNewEachTime) {
  const std::regex form("^[0-9a-f]{64}$");
  auto a = generate_bridge_secret();
  auto b = generate_bridge_secret();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_NE(a, b);
}

// Covers a difference in length on either side as well as one in the last character, so neither a
// prefix nor a longer text passes.
TEST(SecretsEqual, OnlyTheSameTextMatches) {
  EXPECT_TRUE(secrets_equal("abc", "abc"));
  EXPECT_TRUE(secrets_equal("", ""));
  EXPECT_FALSE(secrets_equal("abcd", "abc"));
  EXPECT_FALSE(secrets_equal("ab", "abc"));
  EXPECT_FALSE(secrets_equal("", "abc"));
  EXPECT_FALSE(secrets_equal("abd", "abc"));
  // A shorter text padded with what the comparison pads with still differs by length.
  EXPECT_FALSE(secrets_equal(std::string("abc\0", 4), "abc"));
}

}  // namespace
}  // namespace tressival::extension_bridge
