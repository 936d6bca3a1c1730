/*
 * Covers how a comma-separated list of extension ids is parsed and where it comes from: the
 * environment variable, or else the list built in.
 */
#include "extension_bridge/extension_ids.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace tressival::extension_bridge {
namespace {

TEST(ParseExtensionIds, CommaSeparatedWithBlanksAndEmptiesDropped) {
  EXPECT_EQ(parse_extension_ids("").ids, std::vector<std::string>{});
  EXPECT_EQ(parse_extension_ids(" , ,").ids, std::vector<std::string>{});
  EXPECT_EQ(parse_extension_ids("abc").ids, std::vector<std::string>{"abc"});
  EXPECT_EQ(parse_extension_ids(" abc , def,,ghi ").ids, (std::vector<std::string>{"abc", "def", "ghi"}));
  // An empty list means no restriction at all, not that every extension is shut out.
  EXPECT_FALSE(parse_extension_ids("").restricted());
  EXPECT_TRUE(parse_extension_ids("x").restricted());
}

// An empty variable counts as unset, so it can't be used to lift a built-in restriction. The last
// step leaves the variable unset for later tests.
TEST(ExtensionIdsFromEnvironment, TheVariableOverridesTheBuild) {
  ::setenv("TRESSIVAL_EXTENSION_IDS", "one,two", 1);
  EXPECT_EQ(extension_ids_from_environment().ids, (std::vector<std::string>{"one", "two"}));
  ::setenv("TRESSIVAL_EXTENSION_IDS", "", 1);
  EXPECT_EQ(extension_ids_from_environment().ids, parse_extension_ids(built_in_extension_ids()).ids);
  ::unsetenv("TRESSIVAL_EXTENSION_IDS");
  EXPECT_EQ(extension_ids_from_environment().ids, parse_extension_ids(built_in_extension_ids()).ids);
}

}  // namespace
}  // namespace tressival::extension_bridge
