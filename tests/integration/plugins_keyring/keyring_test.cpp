/*
 * Runs the protected storage plugin against a real keyring daemon on a private bus. The
 * environment starts the bus and then the keyring once, and the tests share both, so what one test
 * stores can be seen by the next. Each call to `storage()` builds a new plugin with a new store,
 * which is how the tests play a program restart or two instances side by side. Key names and
 * clean-up deletes keep the tests from disturbing one another.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "deskshell/gtk/desktop_backends.hpp"
#include "deskshell/plugins.hpp"
#include "integration/plugins_desktop/private_bus.hpp"
#include "unit/plugins/plugin_call.hpp"

namespace tressival::plugin_tests {
namespace {

// Valid only while the environment is up; the tests use it to find the folder where the keyring
// keeps its files.
PrivateBus* g_bus = nullptr;

class KeyringEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_bus = new PrivateBus();
    // Needs the bus from the line above, and returns once the secrets service has its name there,
    // so the tests need no wait of their own.
    g_bus->start_keyring();
  }
  void TearDown() override {
    delete g_bus;
    g_bus = nullptr;
  }
};
// Registered during static initialisation, before the tests run; googletest owns the object from
// then on.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

// Nothing is shared between two results except the keyring itself, so a value seen through a
// second plugin must have come from there.
std::unique_ptr<deskshell::Plugin> storage() {
  deskshell::PluginServices s;
  s.secrets = deskshell::make_libsecret_store();
  return deskshell::make_protected_storage_plugin(s);
}

TEST(ProtectedStorage, SessionRoundTripInARealKeyring) {
  const std::string session =
      R"({"access_token":"eyJ.secret-access.sig","refresh_token":"r-7f3a","user":{"id":"u1","email":"dana@example.com"}})";
  auto plugin = storage();
  // A key that was never set answers null and not an error. This first read relies on no other
  // test leaving `tq_session` behind.
  EXPECT_EQ(value_of(call_plugin(*plugin, "get", Json{{"key", "tq_session"}})), nullptr);
  ASSERT_TRUE(call_plugin(*plugin, "set", Json{{"key", "tq_session"}, {"value", session}}));
  // Another instance (as after a restart of the program) reads what the keyring holds.
  EXPECT_EQ(value_of(call_plugin(*storage(), "get", Json{{"key", "tq_session"}})), session);

  // Setting again replaces; another key is its own item.
  ASSERT_TRUE(call_plugin(*plugin, "set", Json{{"key", "tq_session"}, {"value", "second ✓"}}));
  // The second key shows that deleting `tq_session` further down removes that item alone.
  ASSERT_TRUE(call_plugin(*plugin, "set", Json{{"key", "tq_other"}, {"value", "kept"}}));
  EXPECT_EQ(value_of(call_plugin(*plugin, "get", Json{{"key", "tq_session"}})), "second ✓");

  ASSERT_TRUE(call_plugin(*plugin, "delete", Json{{"key", "tq_session"}}));
  EXPECT_EQ(value_of(call_plugin(*plugin, "get", Json{{"key", "tq_session"}})), nullptr);
  EXPECT_TRUE(call_plugin(*plugin, "delete", Json{{"key", "tq_session"}}));  // absent: not an error
  EXPECT_EQ(value_of(call_plugin(*plugin, "get", Json{{"key", "tq_other"}})), "kept");

  // The keyring's files never hold the token in the clear.
  for (const auto& e : std::filesystem::recursive_directory_iterator(g_bus->dir())) {
    // The search covers the whole bus folder, which holds the keyring's data folder too. It looks
    // for a piece of the first session value, which was really stored earlier in this test.
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find("secret-access"), std::string::npos) << e.path();
  }
}

// A store reads the keyring once at its start; its first answers come from that read, and what it writes
// itself after the start always wins over it.
TEST(ProtectedStorage, AStoreStartedOnAFilledKeyringAnswersWhatItHoldsAndWhatItWrites) {
  auto writer = storage();
  ASSERT_TRUE(call_plugin(*writer, "set", Json{{"key", "tq_early_a"}, {"value", "first ✓"}}));
  ASSERT_TRUE(call_plugin(*writer, "set", Json{{"key", "tq_early_b"}, {"value", "second"}}));

  // Created after both values are in the keyring, so its start-up read has something to find.
  auto reader = storage();
  EXPECT_EQ(value_of(call_plugin(*reader, "get", Json{{"key", "tq_early_a"}})), "first ✓");
  EXPECT_EQ(value_of(call_plugin(*reader, "get", Json{{"key", "tq_early_b"}})), "second");
  EXPECT_EQ(value_of(call_plugin(*reader, "get", Json{{"key", "tq_early_none"}})), nullptr);

  // This store writes before it has answered a read. The values from its start-up read must not
  // bring back `first ✓` or the deleted key.
  auto changer = storage();
  ASSERT_TRUE(call_plugin(*changer, "set", Json{{"key", "tq_early_a"}, {"value", "changed"}}));
  ASSERT_TRUE(call_plugin(*changer, "delete", Json{{"key", "tq_early_b"}}));
  EXPECT_EQ(value_of(call_plugin(*changer, "get", Json{{"key", "tq_early_a"}})), "changed");
  EXPECT_EQ(value_of(call_plugin(*changer, "get", Json{{"key", "tq_early_b"}})), nullptr);
  // Later reads go to the keyring itself.
  EXPECT_EQ(value_of(call_plugin(*reader, "get", Json{{"key", "tq_early_a"}})), "changed");
  // Clears the last key this test left; `tq_early_b` was already deleted through `changer`.
  ASSERT_TRUE(call_plugin(*writer, "delete", Json{{"key", "tq_early_a"}}));
}

TEST(ProtectedStorage, BadKeysAndValuesAreRefusedBeforeTheKeyring) {
  auto plugin = storage();
  struct Case {
    const char* cmd;
    Json args;
    const char* error;
  };
  // Covers a missing key, a key with a space, a key of 129 characters and values that are absent
  // or not strings. Each must fail with an error that names what was wrong.
  const Case cases[] = {
      {"get", Json::object(), "`key`"},
      {"get", Json{{"key", ""}}, "invalid protected storage key"},
      {"set", Json{{"key", "tq session"}, {"value", "x"}}, "invalid protected storage key"},
      {"set", Json{{"key", std::string(129, 'k')}, {"value", "x"}}, "invalid protected storage key"},
      {"set", Json{{"key", "tq_session"}, {"value", 42}}, "`value`"},
      {"set", Json{{"key", "tq_session"}}, "`value`"},
  };
  for (const auto& c : cases) {
    auto r = call_plugin(*plugin, c.cmd, c.args);
    ASSERT_FALSE(r) << c.args.dump();
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  }
  // None of the refused `set` calls may have left a value, so the key still has to read as null.
  EXPECT_EQ(value_of(call_plugin(*plugin, "get", Json{{"key", "tq_session"}})), nullptr);
}

}  // namespace
}  // namespace tressival::plugin_tests
