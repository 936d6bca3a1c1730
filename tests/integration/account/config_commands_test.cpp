// The configuration and application-information commands through the dispatcher.

#include <gtest/gtest.h>

#include "integration/account/command_fixture.hpp"

namespace tressival::testing {
namespace {

class ConfigCommands : public CommandFixture {};

TEST_F(ConfigCommands, ConfigIsTheSettingsTheAccountCommandsUse) {
  auto first = call("get_config");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->dump(), call("get_config")->dump());
  EXPECT_EQ((*first)["supabaseUrl"], backend.base_url());
  EXPECT_EQ((*first)["backendUrl"], app_server.base_url());
  EXPECT_EQ((*first)["r2PublicUrl"], "http://127.0.0.1:9/r2");

  ASSERT_TRUE(call("reset_password", {{"params", {{"email", "agent@example.com"}}}}));
  // Ties the reported key to the one used on the wire, so the two cannot drift apart.
  EXPECT_EQ(backend.server().requests().at(0).header("apikey"),
            (*first)["supabaseAnonKey"].get<std::string>());
}

TEST_F(ConfigCommands, AppInfoNeedsNoSession) {
  auto info = call("get_app_info", {{"ignored", 1}});
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->dump(), R"({"arch":"x86_64","name":"Tressival","platform":"linux","version":"1.2.84"})");
}

TEST_F(ConfigCommands, ExtensionPathIsAnsweredWhetherOrNotItExists) {
  // The folder does not exist and has UTF-8 bytes in its name, which must come back unchanged.
  handle->set_app_data_dir(std::filesystem::path("/nowhere/\xC3\xA9t\xC3\xA9/com.tressival.desktop"));
  auto path = call("get_extension_path");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, "/nowhere/\xC3\xA9t\xC3\xA9/com.tressival.desktop/extension");

  handle->set_app_data_dir(std::nullopt);
  auto none = call("get_extension_path");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "unknown path");
}

}  // namespace
}  // namespace tressival::testing
