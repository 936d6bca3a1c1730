// The page's own error reports, through the shell's plugin, reach the program's project on a loopback
// ingest.

#include <gtest/gtest.h>

#include "app/error_reporting.hpp"
#include "deskshell/plugins.hpp"
#include "integration/fakes/fake_collector.hpp"
#include "unit/plugins/plugin_call.hpp"

using namespace tressival;
using namespace tressival::app;
using namespace std::chrono_literals;
using plugin_tests::call_plugin;

namespace {

// Each table row builds its own set of three parts: a loopback ingest, a reporter whose DSN points
// at it, and the forwarding plugin whose two callbacks feed that reporter. A row calls the plugin
// as the page would, flushes the reporter, and then looks at what the ingest holds. The flush has
// to come before that look, or a report still waiting to be sent would pass for one that was
// refused.
struct Forwarding {
  fakes::FakeErrorIngest ingest;
  std::shared_ptr<ErrorReporter> reporter;
  std::unique_ptr<deskshell::Plugin> plugin;

  Forwarding() {
    auto dsn = parse_dsn(ingest.dsn());
    EXPECT_TRUE(dsn) << dsn.error();
    reporter = std::make_shared<ErrorReporter>(ErrorReporter::Options{
        .dsn = *dsn, .defaults = {.release = "tressival@1.2.84", .environment = "test"}, .delivery = {}});
    // The lambdas capture this local copy by value, so each callback shares ownership of the
    // reporter. Naming the member in them would capture `this` instead.
    auto r = reporter;
    plugin = deskshell::make_error_forwarding_plugin(
        {[r](std::string_view e) { return r->forward_envelope(e); }, [r](Json b) { r->add_breadcrumb(b); }});
  }
};

// Builds header, item header and event, one per line. The length is taken from the dumped event,
// so the same text must be counted and appended: the message "as text" gives an event of 37 bytes.
std::string page_envelope(const std::string& message) {
  const std::string event = Json{{"level", "error"}, {"message", message}}.dump();
  return "{\"event_id\":\"e1\",\"dsn\":\"http://pagekey@127.0.0.1:9/7\"}\n{\"type\":\"event\",\"length\":" +
         std::to_string(event.size()) + "}\n" + event + "\n";
}

Json bytes_of(const std::string& s) {
  Json a = Json::array();
  // Going through unsigned char keeps bytes above 127 positive; as signed characters they would
  // become negative array elements.
  for (unsigned char c : s) a.push_back(c);
  return a;
}

TEST(PageErrorForwarding, EnvelopesGoOutAsThePageWroteThemAndBadOnesAreRefused) {
  struct Case {
    const char* name;
    Json args;
    bool accepted;
    const char* error_start;
  };
  // "no header here" is a valid argument and fails only as an envelope. 256 is one past the
  // largest byte, so that array already fails as an argument.
  const std::vector<Case> cases = {
      {"text", {{"envelope", page_envelope("as text")}}, true, ""},
      {"bytes", {{"envelope", bytes_of(page_envelope("as bytes"))}}, true, ""},
      {"not an envelope", {{"envelope", "no header here"}}, false, "invalid envelope"},
      {"missing", Json::object(), false, "invalid args `envelope`"},
      {"bytes out of range", {{"envelope", Json::array({123, 256})}}, false, "invalid args `envelope`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Forwarding f;
    auto r = call_plugin(*f.plugin, "envelope", c.args);
    ASSERT_TRUE(f.reporter->flush(10s));
    auto got = f.ingest.envelopes();
    if (!c.accepted) {
      ASSERT_FALSE(r);
      // Searching with rfind from position 0 tests only the start, so the rest of the error text
      // may vary.
      EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << r.error();
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "null");
    ASSERT_TRUE(f.ingest.server().wait_for_requests(1));
    got = f.ingest.envelopes();
    ASSERT_EQ(got.size(), 1u);
    // The page's own DSN is dropped: the report goes to the program's project only.
    EXPECT_EQ(got[0].envelope.header, (Json{{"event_id", "e1"}}));
    // The row's name doubles as the end of its message: "text" expects "as text".
    EXPECT_EQ((*got[0].envelope.event())["message"], std::string("as ") + c.name);
  }
}

TEST(PageErrorForwarding, BreadcrumbsRideAlongOnTheNextEvent) {
  struct Case {
    const char* name;
    Json args;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"object", {{"breadcrumb", {{"category", "ui.click"}, {"message", "Post now"}}}}, true},
      {"text", {{"breadcrumb", "clicked"}}, false},
      {"missing", Json::object(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Forwarding f;
    auto r = call_plugin(*f.plugin, "breadcrumb", c.args);
    EXPECT_EQ(static_cast<bool>(r), c.accepted);
    // An event is captured in refused rows too, so a missing breadcrumb is seen on a report that
    // did arrive.
    f.reporter->capture(command_error_event("refresh_token", "failed", std::nullopt));
    ASSERT_TRUE(f.reporter->flush(10s));
    auto got = f.ingest.envelopes();
    ASSERT_EQ(got.size(), 1u);
    auto event = *got[0].envelope.event();
    if (!c.accepted) {
      EXPECT_FALSE(event.contains("breadcrumbs")) << event.dump();
      continue;
    }
    const auto& crumbs = event["breadcrumbs"]["values"];
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0]["category"], "ui.click");
    EXPECT_EQ(crumbs[0]["message"], "Post now");
  }
}

}  // namespace
