/*
 * Tests the desktop backends for notifications and protected storage against a private D-Bus
 * session bus. A global environment starts the bus before the tests and stops it afterwards, and
 * the tests reach it through `g_bus`. For notifications, a small server on its own thread claims
 * the desktop's well-known name, records each `Notify` call and lets the test compare what arrived
 * with what was sent. For storage, no keyring is started on the bus, so the commands have to be
 * refused and the token must not turn up in a file.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "deskshell/gtk/desktop_backends.hpp"
#include "deskshell/plugins.hpp"
#include "integration/plugins_desktop/private_bus.hpp"
#include "unit/plugins/plugin_call.hpp"

namespace tressival::plugin_tests {
namespace {

// Set between the environment's `SetUp` and `TearDown` and null outside them, so it must not be
// used from static initialisers.
PrivateBus* g_bus = nullptr;

// Owns the bus for the whole run. Creating it also points the process environment at the new bus,
// which has to happen before a backend opens its connection.
class BusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { g_bus = new PrivateBus(); }
  void TearDown() override {
    delete g_bus;
    g_bus = nullptr;
  }
};
// Registered while statics are initialised, because googletest needs its environments before the
// tests start to run. Googletest takes ownership of the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

// The argument types here must agree with the format strings in `on_call`: GDBus checks incoming
// calls against this description before it hands them over.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

// The desktop's notification server, played on the private bus: it reads body markup, as most do, and
// keeps what it was asked to show.
class NotificationServer {
 public:
  struct Shown {
    std::string summary, body;
  };

  // Blocks until `run()` has created the loop and asked for the bus name. `ready` lives in this
  // stack frame and is lent to the thread by reference, so the constructor may not return earlier.
  NotificationServer() {
    std::promise<void> ready;
    auto started = ready.get_future();
    m_thread = std::thread([this, &ready] { run(ready); });
    started.get();
  }
  // Quitting the loop lets `run()` go on to release its GLib objects; the join keeps this object
  // alive until that is done, since `on_call` uses it.
  ~NotificationServer() {
    g_main_loop_quit(m_loop);
    m_thread.join();
  }
  std::vector<Shown> shown() {
    std::lock_guard lock(m_mutex);
    return m_shown;
  }

 private:
  void run(std::promise<void>& ready) {
    GMainContext* ctx = g_main_context_new();
    // GDBus dispatches an object's method calls in the context that was the thread default when
    // the object was registered. Without this push the calls would go to the global default
    // context, which this thread does not run.
    g_main_context_push_thread_default(ctx);
    m_loop = g_main_loop_new(ctx, FALSE);
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        g_bus->address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&NotificationServer::on_call, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so a client that sees the name taken
    // finds its methods already there. `this` comes back as `self_ptr` in `on_call`.
    g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                      this, nullptr, nullptr);
    GVariant* r = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
    ready.set_value();
    g_main_loop_run(m_loop);
    g_object_unref(conn);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(m_loop);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
  }

  // Runs on the server's thread, inside the main loop. Each branch answers the invocation once,
  // since the caller waits for a reply.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<NotificationServer*>(self_ptr);
    const std::string m = method;
    if (m == "GetCapabilities") {
      // Announcing `body-markup` is what makes the notifier under test escape the body; `^as`
      // builds the string array from this null-terminated list.
      const gchar* caps[] = {"body", "body-markup", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (m == "Notify") {
      const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      guint32 replaces = 0;
      GVariant* actions = nullptr;
      GVariant* hints = nullptr;
      gint32 timeout = 0;
      // With `&s` the strings are borrowed from `params` and live only as long as it does. With
      // `@` the two containers come back as new references, which are released below.
      g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                    &hints, &timeout);
      {
        // The entry is stored before the reply goes out, so a sender that has its answer can count
        // on `shown()` to include it. The lock is needed because `shown()` runs on the test's
        // thread.
        std::lock_guard lock(self->m_mutex);
        self->m_shown.push_back({summary, body});
      }
      g_variant_unref(actions);
      g_variant_unref(hints);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    } else if (m == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
    } else {
      // `CloseNotification` ends up here; a null value stands for an empty reply.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::thread m_thread;
  GMainLoop* m_loop = nullptr;
  std::mutex m_mutex;
  std::vector<Shown> m_shown;
};

TEST(Notifications, MarkupInABuyersMessageIsShownAsWritten) {
  NotificationServer server;
  // The notifier must find the server on the bus, so the test waits until the name has an owner
  // before it creates the plugin.
  g_bus->wait_for_name("org.freedesktop.Notifications");
  deskshell::PluginServices s;
  s.notifier = deskshell::make_libnotify_notifier("Tressival");
  auto plugin = deskshell::make_notification_plugin(s);
  EXPECT_EQ(value_of(call_plugin(*plugin, "is_permission_granted")), true);

  const std::string message = "<b>Is it still available?</b> Tom & Jerry <a href=\"http://x\">link</a>";
  auto r = call_plugin(*plugin, "notify",
                       Json{{"options", {{"title", "New message from Dana <3"}, {"body", message}}}});
  ASSERT_TRUE(r) << r.error();
  auto shown = server.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].summary, "New message from Dana <3");  // the summary is never markup
  // The server said it reads markup, so the body arrives with its tags, ampersand and quotes as
  // entities, while the `<` in the title stays as it is.
  EXPECT_EQ(shown[0].body,
            "&lt;b&gt;Is it still available?&lt;/b&gt; Tom &amp; Jerry &lt;a "
            "href=&quot;http://x&quot;&gt;link&lt;/a&gt;");
}

TEST(Notifications, BodyIsEscapedOnlyForServersThatReadMarkup) {
  struct Case {
    const char* body;
    bool markup;
    const char* sent;
  };
  // The same text with markup on and off shows that escaping depends on the server. Quotes and
  // apostrophes are escaped too: `it's` becomes `it&apos;s`.
  const Case cases[] = {
      {"<i>3 bed</i> & 2 bath", true, "&lt;i&gt;3 bed&lt;/i&gt; &amp; 2 bath"},
      {"<i>3 bed</i> & 2 bath", false, "<i>3 bed</i> & 2 bath"},
      {"plain text", true, "plain text"},
      {"it's \"sold\"", true, "it&apos;s &quot;sold&quot;"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(deskshell::notification_body_for_server(c.body, c.markup), c.sent) << c.body;
}

TEST(ProtectedStorage, RefusedWithoutAKeyringAndNothingIsKeptInTheClear) {
  deskshell::PluginServices s;
  s.secrets = deskshell::make_libsecret_store();
  auto plugin = deskshell::make_protected_storage_plugin(s);
  const std::string session = R"({"access_token":"secret-access-token","refresh_token":"secret-refresh"})";
  // Reading and deleting must be refused as well as writing; an answer of null to `get` would look
  // like an empty store instead of an unavailable one.
  for (const auto& [cmd, args] :
       std::vector<std::pair<std::string, Json>>{{"set", Json{{"key", "tq_session"}, {"value", session}}},
                                                 {"get", Json{{"key", "tq_session"}}},
                                                 {"delete", Json{{"key", "tq_session"}}}}) {
    auto r = call_plugin(*plugin, cmd, args);
    ASSERT_FALSE(r) << cmd;
    EXPECT_EQ(r.error().rfind("Protected storage unavailable: ", 0), 0u) << r.error();
  }
  // No file anywhere under the test's home holds the token.
  for (const auto& e : std::filesystem::recursive_directory_iterator(g_bus->dir())) {
    // The bus folder is also the process's `HOME` and XDG data and runtime folder, so a fallback
    // file written there would be found. Sockets are skipped, as they cannot be read as files.
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find("secret-access-token"), std::string::npos) << e.path();
  }
  // Without any keyring service at all, the same refusal.
  deskshell::PluginServices none;
  // Here `secrets` is left unset, so the plugin has no store to ask, unlike above where the store
  // exists but finds no keyring.
  auto r = call_plugin(*deskshell::make_protected_storage_plugin(none), "get", Json{{"key", "tq_session"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Protected storage unavailable: ", 0), 0u) << r.error();
}

}  // namespace
}  // namespace tressival::plugin_tests
