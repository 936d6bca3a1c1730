// The error-reporting client against a loopback ingest.

#include <gtest/gtest.h>

#include "app/error_reporting.hpp"
#include "integration/fakes/fake_collector.hpp"

using namespace tressival;
using namespace tressival::app;
using namespace std::chrono_literals;

namespace {

// Captures events, breadcrumbs and ready-made envelopes with an ErrorReporter and inspects what a
// loopback ingest received. The helper parses the ingest's own DSN, so each reporter posts to the
// ingest of its test, with a fixed release and environment that the reporter adds to its events.
// Capturing only queues a report, so each test flushes before it reads the ingest.
std::shared_ptr<ErrorReporter> reporter_for(const fakes::FakeErrorIngest& ingest) {
  auto dsn = parse_dsn(ingest.dsn());
  EXPECT_TRUE(dsn) << dsn.error();
  return std::make_shared<ErrorReporter>(ErrorReporter::Options{
      .dsn = *dsn, .defaults = {.release = "tressival@1.2.84", .environment = "staging"}, .delivery = {}});
}

TEST(ErrorReports, ACommandErrorArrivesAsOneEventWithItsTags) {
  fakes::FakeErrorIngest ingest;
  auto reporter = reporter_for(ingest);
  auto id = reporter->capture(
      command_error_event("refresh_token", "Token refresh failed (400): code msg", std::nullopt));
  ASSERT_TRUE(reporter->flush(10s));

  auto got = ingest.envelopes();
  ASSERT_EQ(got.size(), 1u);
  // One id has to appear in three places: the value capture returned, the envelope header and the
  // event body.
  EXPECT_EQ(got[0].envelope.header["event_id"], id);
  auto event = got[0].envelope.event();
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["event_id"], id);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ((*event)["level"], "error");
  EXPECT_EQ((*event)["message"]["formatted"], "refresh_token: Token refresh failed (400): code msg");
  EXPECT_EQ((*event)["tags"], (Json{{"command", "refresh_token"}, {"kind", "command_error"}}));
  EXPECT_FALSE(event->contains("extra"));
  EXPECT_EQ((*event)["release"], "tressival@1.2.84");
  EXPECT_EQ((*event)["environment"], "staging");
  // A plain command error carries a stack trace too, under threads and not under exception, since
  // nothing was thrown.
  EXPECT_FALSE((*event)["threads"]["values"][0]["stacktrace"]["frames"].empty());

  const auto& req = got[0].request;
  EXPECT_EQ(req.header("content-type"), "application/x-sentry-envelope");
  auto auth = req.header("x-sentry-auth").value_or("");
  EXPECT_NE(auth.find("sentry_key=ingestkey"), std::string::npos) << auth;
  EXPECT_NE(auth.find("sentry_version=7"), std::string::npos) << auth;
}

TEST(ErrorReports, PageEnvelopeGoesToTheProgramsProjectOnly) {
  fakes::FakeErrorIngest ingest;
  fakes::FakeErrorIngest elsewhere("9", "otherkey");
  auto reporter = reporter_for(ingest);
  // The page's header names another project's DSN. The item's length of 17 is the byte count of
  // {"level":"error"}, so changing that body means changing the number as well.
  std::string page = "{\"dsn\":\"" + elsewhere.dsn() + "\",\"event_id\":\"abc\"}\n" +
                     "{\"type\":\"event\",\"length\":17}\n{\"level\":\"error\"}\n";
  ASSERT_TRUE(reporter->forward_envelope(page));
  // Text that does not parse as an envelope is refused at once and queues nothing, which the
  // single arrival below confirms.
  EXPECT_FALSE(reporter->forward_envelope("not an envelope"));
  ASSERT_TRUE(reporter->flush(10s));

  auto got = ingest.envelopes();
  ASSERT_EQ(got.size(), 1u);
  // The page's DSN is gone from the header while its event_id stays. No release or environment is
  // added to the forwarded event either.
  EXPECT_EQ(got[0].envelope.header, (Json{{"event_id", "abc"}}));
  EXPECT_EQ(*got[0].envelope.event(), (Json{{"level", "error"}}));
  // Read after the flush, so a delivery to the page's own DSN would have been seen by now.
  EXPECT_EQ(elsewhere.server().request_count(), 0u);
}

TEST(ErrorReports, TheLastHundredBreadcrumbsRideAlong) {
  fakes::FakeErrorIngest ingest;
  auto reporter = reporter_for(ingest);
  for (int i = 0; i < 105; ++i)
    reporter->add_breadcrumb({{"category", "ipc"}, {"message", std::to_string(i)}});
  // If this array took a place, the oldest crumb kept would be 6 and not 5.
  reporter->add_breadcrumb(Json::array());  // not a breadcrumb
  reporter->capture(command_error_event("c", "e", std::nullopt));
  ASSERT_TRUE(reporter->flush(10s));
  auto event = *ingest.envelopes().at(0).envelope.event();
  const auto& crumbs = event["breadcrumbs"]["values"];
  // Of the 105 crumbs numbered 0 to 104, the first five are pushed out, leaving 5 to 104 in the
  // order they were added.
  ASSERT_EQ(crumbs.size(), 100u);
  EXPECT_EQ(crumbs.front()["message"], "5");
  EXPECT_EQ(crumbs.back()["message"], "104");
  // The crumbs were added without a timestamp, so the reporter must have filled it in.
  EXPECT_TRUE(crumbs.back().contains("timestamp"));
}

TEST(ErrorReports, ARefusingIngestFailsNobodyAndLaterReportsStillGo) {
  fakes::FakeErrorIngest ingest;
  // The two replies are used up in order: a 500 first, then a connection closed without a status.
  // Requests after those get the ingest's normal answer.
  ingest.server().script("POST", ingest.envelope_path(),
                         {fakes::FakeReply::text(500, "down"), fakes::FakeReply::close_before_status()});
  auto reporter = reporter_for(ingest);
  for (int i = 0; i < 3; ++i) reporter->capture(command_error_event("c", std::to_string(i), std::nullopt));
  ASSERT_TRUE(reporter->flush(10s));
  // Counts reports tried and not reports accepted, so the refused ones are included and a
  // transport retry does not raise it.
  EXPECT_EQ(reporter->queue().attempted(), 3u);
  // The transport may retry a connection that closed unanswered; the last report arrives all the same.
  auto got = ingest.envelopes();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ((*got.back().envelope.event())["message"]["formatted"], "c: 2");
}

}  // namespace
