/*
 * Drives the event bus from emitting threads to receiving pages, with a hand-pumped queue in place
 * of the main loop. An emit posts a task through the bus's poster, and pages receive nothing until
 * the test pumps that task. Later tests send the same traffic through the router's event plugin
 * and check the script text that carries an event into a page. Page and BurstPage record what
 * reaches them, so each check compares plain strings.
 */
#include "deskshell/event_bus.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "configuration/permission_tables.hpp"
#include "deskshell/builtin_plugins.hpp"
#include "deskshell/ipc.hpp"
#include "deskshell/page_scripts.hpp"

namespace deskshell {
namespace {

// The main thread's queue, pumped by the test.
class MainQueue {
 public:
  // Called from the emitting threads, so the lock covers the push.
  void post(std::function<void()> fn) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(fn));
  }
  // Runs tasks until the queue is empty and returns how many ran. A task posted by a running task
  // is picked up in the same pump.
  int pump() {
    int n = 0;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty()) return n;
        fn = std::move(m_queue.front());
        m_queue.pop_front();
      }
      // The lock is released by now, so a task may call post without deadlocking on the
      // non-recursive mutex.
      fn();
      ++n;
    }
  }

 private:
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_queue;
};

// Records each event as its name, a space and the JSON text. It leaves deliver_all to the base
// class.
class Page final : public EventTarget {
 public:
  explicit Page(std::string label) : m_label(std::move(label)) {}
  const std::string& label() const override { return m_label; }
  void deliver(const std::string& event, const std::string& payload) override {
    // Compared with the thread that constructed the page, so tests must build pages on the thread
    // that pumps.
    EXPECT_EQ(std::this_thread::get_id(), main_thread);
    got.push_back(event + " " + payload);
  }
  std::vector<std::string> got;
  std::thread::id main_thread = std::this_thread::get_id();

 private:
  std::string m_label;
};

// Joins a bus to the queue. The poster captures this, which stays valid because the mutex inside
// MainQueue makes the fixture impossible to copy or move. The queue is declared first, so it is
// destroyed after the fixture's own hold on the bus.
struct Fixture {
  MainQueue main;
  std::shared_ptr<EventBus> bus = std::make_shared<EventBus>();
  Fixture() {
    bus->set_poster([this](std::function<void()> fn) { main.post(std::move(fn)); });
  }
};

TEST(EventBus, EventsFromAnyThreadArriveOnTheMainThreadInOrder) {
  Fixture f;
  auto page = std::make_shared<Page>("main");
  f.bus->attach(page, Delivery::Everything);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) f.bus->emit("post-progress", Json{{"t", t}, {"i", i}});
    });
  // Joining first means all 200 emits are done before the page is looked at, so an empty record
  // can't be a matter of timing.
  for (auto& th : threads) th.join();
  EXPECT_TRUE(page->got.empty()) << "nothing is delivered off the main thread";
  f.main.pump();
  ASSERT_EQ(page->got.size(), 200u);
  std::map<int, int> last;
  for (const auto& line : page->got) {
    // Event names hold no space, so the first one marks where the payload begins.
    const Json p = Json::parse(line.substr(line.find(' ') + 1));
    const int t = p["t"], i = p["i"];
    // A thread's first event must carry 0 and each later one the previous number plus one. How the
    // four threads interleave is left open.
    EXPECT_EQ(last.contains(t) ? last[t] + 1 : 0, i) << "per-thread order";
    last[t] = i;
  }
}

// Both pages share the label "main", so only their delivery mode can explain the difference in
// what they get.
TEST(EventBus, ListenedPagesGetOnlyWhatTheyListenTo) {
  Fixture f;
  auto listened = std::make_shared<Page>("main");
  auto everything = std::make_shared<Page>("main");
  f.bus->attach(listened, Delivery::Listened);
  f.bus->attach(everything, Delivery::Everything);
  auto id = f.bus->listen(listened.get(), "bridge-state");
  ASSERT_TRUE(id);
  f.bus->emit("bridge-state", Json{{"status", "CONNECTED"}});
  f.bus->emit("memory-warning", Json{{"memory_mb", 501}});
  f.main.pump();
  EXPECT_EQ(listened->got, std::vector<std::string>{R"(bridge-state {"status":"CONNECTED"})"});
  EXPECT_EQ(everything->got.size(), 2u);

  // Removing one listener takes the page, the event name and the id that listen returned.
  f.bus->unlisten(listened.get(), "bridge-state", *id);
  f.bus->emit("bridge-state", nullptr);
  f.main.pump();
  EXPECT_EQ(listened->got.size(), 1u);

  ASSERT_TRUE(f.bus->listen(listened.get(), "check-campaigns"));
  // No ids are needed here: the page's listeners go all at once, while the page itself stays
  // attached.
  f.bus->forget_listeners(listened.get());  // the page reloaded
  f.bus->emit("check-campaigns", nullptr);
  f.main.pump();
  EXPECT_EQ(listened->got.size(), 1u);
}

TEST(EventBus, EmitToReachesOnlyThatLabel) {
  Fixture f;
  auto main = std::make_shared<Page>("main");
  auto other = std::make_shared<Page>("other");
  f.bus->attach(main, Delivery::Everything);
  f.bus->attach(other, Delivery::Everything);
  f.bus->emit_to("other", "reload-page", nullptr);
  f.main.pump();
  EXPECT_TRUE(main->got.empty());
  // A null payload travels as the JSON text "null".
  EXPECT_EQ(other->got, std::vector<std::string>{"reload-page null"});
}

TEST(EventBus, GonePagesAndAnUnbuiltApplicationAreSkipped) {
  EventBus bus;
  auto page = std::make_shared<Page>("main");
  bus.attach(page, Delivery::Everything);
  bus.emit("open-settings", nullptr);  // no poster yet: nowhere to go, and no crash
  EXPECT_TRUE(page->got.empty());

  Fixture f;
  {
    // The test's only reference to this page ends with the block, while its event is still queued.
    // The posted task must still run, and is counted, though its target is gone.
    auto gone = std::make_shared<Page>("main");
    f.bus->attach(gone, Delivery::Everything);
    f.bus->emit("open-settings", nullptr);
  }
  EXPECT_EQ(f.main.pump(), 1);
}

// Records how the events came: one call of deliver_all per burst.
class BurstPage final : public EventTarget {
 public:
  const std::string& label() const override { return m_label; }
  // Recorded as a burst of one, so events handed over singly would show up as separate bursts.
  void deliver(const std::string& event, const std::string& payload) override {
    bursts.push_back({event + " " + payload});
  }
  void deliver_all(std::span<const PageEvent> events) override {
    std::vector<std::string> burst;
    for (const auto& e : events) burst.push_back(e.event + " " + e.payload_json);
    bursts.push_back(std::move(burst));
  }
  std::vector<std::vector<std::string>> bursts;

 private:
  std::string m_label = "main";
};

TEST(EventBus, EventsWaitingTogetherReachEachPageInOneBurstInOrder) {
  Fixture f;
  auto listened = std::make_shared<BurstPage>();
  auto everything = std::make_shared<BurstPage>();
  f.bus->attach(listened, Delivery::Listened);
  f.bus->attach(everything, Delivery::Everything);
  ASSERT_TRUE(f.bus->listen(listened.get(), "a"));
  // The emits finish on another thread before any pump, so all three are waiting together when the
  // first task runs.
  std::thread([&] {
    f.bus->emit("a", 1);
    f.bus->emit("b", 2);
    f.bus->emit("a", 3);
  }).join();
  EXPECT_EQ(f.main.pump(), 1) << "one task for the three";
  using Bursts = std::vector<std::vector<std::string>>;
  // Filtering happens within the burst: "b" is left out and the two "a" events still arrive in a
  // single call.
  EXPECT_EQ(listened->bursts, (Bursts{{"a 1", "a 3"}}));
  EXPECT_EQ(everything->bursts, (Bursts{{"a 1", "b 2", "a 3"}}));

  f.bus->emit("b", 4);  // a later event starts a burst of its own
  f.main.pump();
  EXPECT_EQ(everything->bursts, (Bursts{{"a 1", "b 2", "a 3"}, {"b 4"}}));
  // The page that doesn't listen to "b" gets no call at all, not an empty burst.
  EXPECT_EQ(listened->bursts.size(), 1u);
}

// The byte 0xff is not valid UTF-8. It is replaced by U+FFFD, the bytes ef bf bd, so the rest of
// the payload survives.
TEST(EventBus, PayloadsWithBrokenTextStillArrive) {
  Fixture f;
  auto page = std::make_shared<Page>("main");
  f.bus->attach(page, Delivery::Everything);
  f.bus->emit("import-progress", Json{{"name", std::string("bad \xff byte")}});
  f.main.pump();
  EXPECT_EQ(page->got, std::vector<std::string>{"import-progress {\"name\":\"bad \xef\xbf\xbd byte\"}"});
}

// Letters, digits and the marks - _ / : pass. An empty name, a space, a semicolon, a quote and
// non-ASCII text do not.
TEST(EventBus, EventNames) {
  for (const char* ok : {"post-progress", "listings_progress", "a/b:c", "X1"})
    EXPECT_TRUE(valid_event_name(ok)) << ok;
  for (const char* bad : {"", "has space", "semi;colon", "quote\"", "\xc3\xa9"})
    EXPECT_FALSE(valid_event_name(bad)) << bad;
}

// Page-to-page fan-out through the event plugin, as the page calls it.
TEST(EventPlugin, ListenEmitAndUnlistenThroughTheRouter) {
  Fixture f;
  auto authority = *resolve_authority(tressival::configuration::capabilities(),
                                      tressival::configuration::permission_manifests());
  PluginRegistry plugins;
  add_builtin_groups(plugins, f.bus, "Tressival", "1.2.84", "com.tressival.desktop");
  Router router(authority, plugins, nullptr, {"tressival://localhost"});
  auto sender = std::make_shared<Page>("main");
  auto receiver = std::make_shared<Page>("main");
  f.bus->attach(sender, Delivery::Listened);
  f.bus->attach(receiver, Delivery::Listened);

  // Calls the router as the given page and returns the reply at once, which relies on the answer
  // arriving before router.invoke returns.
  auto invoke = [&](Page* page, const char* cmd, Json args) {
    std::optional<Reply> got;
    router.invoke(Caller{"main", "main", "tressival://localhost", true, page},
                  IpcMessage{cmd, std::move(args)}, Responder([&](Reply r) { got = std::move(r); }));
    return *got;
  };
  // The listener is registered for the page in the Caller, and the reply is the listener's id as
  // JSON text, which unlisten later takes back as eventId.
  const Reply id = invoke(receiver.get(), "plugin:event|listen", {{"event", "post-progress"}});
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(
      *invoke(sender.get(), "plugin:event|emit", {{"event", "post-progress"}, {"payload", {{"done", 3}}}}),
      "null");
  f.main.pump();
  EXPECT_EQ(receiver->got, std::vector<std::string>{R"(post-progress {"done":3})"});
  // Emitting doesn't subscribe: the sender never listened, so its own event passes it by.
  EXPECT_TRUE(sender->got.empty());

  EXPECT_TRUE(invoke(receiver.get(), "plugin:event|unlisten",
                     {{"event", "post-progress"}, {"eventId", Json::parse(*id)}}));
  EXPECT_TRUE(invoke(sender.get(), "plugin:event|emit", {{"event", "post-progress"}, {"payload", 4}}));
  f.main.pump();
  EXPECT_EQ(receiver->got.size(), 1u);

  EXPECT_FALSE(invoke(sender.get(), "plugin:event|emit", {{"event", "bad name"}}));
  EXPECT_FALSE(invoke(sender.get(), "plugin:event|listen", {}));
  // Without a page there is nothing to attach a listener to, so the call fails.
  EXPECT_FALSE(invoke(nullptr, "plugin:event|listen", {{"event", "x"}}));
}

// The payload is embedded as a quoted string, not as an object literal: {"x":1} becomes
// "{\"x\":1}". The leading test of window.__deskshellBridge makes the script do nothing in a page
// without the bridge.
TEST(PageScripts, EventDeliveryQuotesTheNameAndHandsThePayloadOnAsItsText) {
  struct Case {
    std::string event, payload, script;
  };
  const Case cases[] = {
      {"a\"b", R"({"x":1})",
       R"(window.__deskshellBridge && window.__deskshellBridge.deliver("a\"b", "{\"x\":1}");)"},
      {"e", "null", R"(window.__deskshellBridge && window.__deskshellBridge.deliver("e", "null");)"},
      {"e", R"("a \" b \\ c \n d")",
       R"(window.__deskshellBridge && window.__deskshellBridge.deliver("e", "\"a \\\" b \\\\ c \\n d\"");)"},
      // U+2028 and U+2029 stay raw: a script string may hold them.
      {"e", "[\"\u2028\u2029\"]",
       "window.__deskshellBridge && window.__deskshellBridge.deliver(\"e\", \"[\\\"\u2028\u2029\\\"]\");"},
      {"e", "\"</script>\"",
       R"(window.__deskshellBridge && window.__deskshellBridge.deliver("e", "\"</script>\"");)"},
  };
  for (const auto& c : cases) EXPECT_EQ(event_delivery_script(c.event, c.payload), c.script) << c.payload;
}

}  // namespace
}  // namespace deskshell
