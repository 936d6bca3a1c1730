// The OTLP exporter against a loopback collector: what arrives, and what a stalled collector costs.

#include <gtest/gtest.h>

#include "app/otel_exporter.hpp"
#include "integration/fakes/fake_collector.hpp"

using namespace tressival;
using namespace tressival::app;
using namespace std::chrono_literals;

namespace {

// Ends spans on a Tracer and checks which requests an OtlpHttpExporter makes to a loopback
// collector. A span passes from the tracer through the offloading processor into the exporter's
// delivery queue, which posts one request per span. Sending runs behind the caller, so tests flush
// or shut down before counting, and the queue's attempted and dropped counters show what the
// collector cannot. These options fix the header and resource values, leaving endpoint and queue
// limits to each test.
OtlpHttpExporter::Options exporter_options(std::string endpoint, DeliveryQueue::Options delivery = {}) {
  return {.endpoint = std::move(endpoint),
          .headers = {{"x-honeycomb-team", "test-key"}},
          .resource = {.attributes = {{"service.name", "tq-native"},
                                      {"service.version", "1.2.84"},
                                      {"deployment.environment", "production"}}},
          .scope_name = "tq-native",
          .delivery = std::move(delivery)};
}

// The span comes back started but still open. The caller has to call end() on it, and that is what
// hands it on for export.
Span finished_span(Tracer& tracer, const std::string& name) {
  return tracer.start_span(name, {{"rpc.system", "deskshell"}, {"rpc.method", name}}, std::nullopt);
}

TEST(OtlpExport, EachSampledSpanArrivesWithTheKeyAndResource) {
  fakes::FakeCollector collector;
  auto exporter = std::make_shared<OtlpHttpExporter>(exporter_options(collector.traces_url()));
  Tracer tracer(std::make_shared<AsyncOffloadSpanProcessor>(exporter), {.sample_ratio = 1.0, .clock = {}});
  finished_span(tracer, "login").end();
  finished_span(tracer, "refresh_token").end();
  ASSERT_TRUE(exporter->flush(10s));

  auto spans = collector.spans();
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].span["name"], "login");  // one request per span, in order
  EXPECT_EQ(spans[1].span["name"], "refresh_token");
  EXPECT_EQ(spans[0].attribute("rpc.method"), "login");
  EXPECT_EQ(spans[0].scope_name, "tq-native");
  // Compared whole, so the exporter may not add resource attributes of its own.
  EXPECT_EQ(spans[0].resource_attributes, (Json{{"service.name", "tq-native"},
                                                {"service.version", "1.2.84"},
                                                {"deployment.environment", "production"}}));
  const auto& req = spans[0].request;
  EXPECT_EQ(req.path, "/v1/traces");
  EXPECT_EQ(req.header("x-honeycomb-team"), "test-key");
  EXPECT_EQ(req.header("content-type"), "application/json");
  // Two spans make two requests; spans waiting together are not merged into one.
  EXPECT_EQ(collector.server().request_count(), 2u);
}

TEST(OtlpExport, UnsampledSpansAreNeverSent) {
  fakes::FakeCollector collector;
  auto exporter = std::make_shared<OtlpHttpExporter>(exporter_options(collector.traces_url()));
  Tracer tracer(std::make_shared<AsyncOffloadSpanProcessor>(exporter), {.sample_ratio = 0.0, .clock = {}});
  for (int i = 0; i < 5; ++i) finished_span(tracer, "login").end();
  ASSERT_TRUE(exporter->flush(10s));
  EXPECT_EQ(collector.server().request_count(), 0u);
  // Zero attempts shows that unsampled spans never enter the queue, which a request count of zero
  // alone would not prove.
  EXPECT_EQ(exporter->queue().attempted(), 0u);
}

TEST(OtlpExport, AnEndpointWithoutAPathIsUsedUnchanged) {
  fakes::FakeCollector collector;
  auto exporter = std::make_shared<OtlpHttpExporter>(exporter_options(collector.server().base_url()));
  Tracer tracer(std::make_shared<AsyncOffloadSpanProcessor>(exporter), {.sample_ratio = 1.0, .clock = {}});
  finished_span(tracer, "login").end();
  ASSERT_TRUE(exporter->flush(10s));
  auto requests = collector.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  // The endpoint is the bare base URL, which HTTP requests as a single slash. The exporter does
  // not append /v1/traces, so a configured endpoint has to include that path itself.
  EXPECT_EQ(requests[0].path, "/");
}

TEST(OtlpExport, StalledCollectorKeepsTheQueueBounded) {
  fakes::FakeCollector collector;
  collector.stall();
  constexpr std::size_t kCapacity = 8;
  // The 60 s limit keeps the first request hanging for the whole test, so the numbers below are
  // not disturbed by a timeout that frees a place.
  auto exporter = std::make_shared<OtlpHttpExporter>(exporter_options(
      collector.traces_url(), {.capacity = kCapacity, .request_timeout = 60s, .transport = {}}));
  Tracer tracer(std::make_shared<AsyncOffloadSpanProcessor>(exporter), {.sample_ratio = 1.0, .clock = {}});

  for (int i = 0; i < 1000; ++i) finished_span(tracer, "login").end();
  // From here one span is in flight and no longer takes up a place in the queue, which is why the
  // drop count below allows for one more than the capacity.
  ASSERT_TRUE(collector.wait_for_requests(1));  // the first export hangs at the collector

  EXPECT_LE(exporter->queue().queued(), kCapacity);
  // Of 1000 spans, at most 8 wait and 1 is being sent, so at least 1000 - 8 - 1 = 991 were
  // dropped.
  EXPECT_GE(exporter->queue().dropped(), 1000u - kCapacity - 1);
  // With a request hanging and spans still queued, a flush with no time to wait must report that
  // it did not finish.
  EXPECT_FALSE(exporter->flush(0ms));
  // Released first, so that shutdown can drain the queue and need not sit out its 10 s.
  collector.release_stalls();
  exporter->shutdown(10s);
}

TEST(OtlpExport, AnExportThatOutlivesItsTimeLimitGivesWayToTheNext) {
  fakes::FakeCollector collector;
  collector.stall();
  // At 300 ms each, the two stalled exports take about 600 ms one after the other, far inside the
  // 30 s flush.
  auto exporter = std::make_shared<OtlpHttpExporter>(
      exporter_options(collector.traces_url(), {.capacity = 8, .request_timeout = 300ms, .transport = {}}));
  Tracer tracer(std::make_shared<AsyncOffloadSpanProcessor>(exporter), {.sample_ratio = 1.0, .clock = {}});
  finished_span(tracer, "first").end();
  finished_span(tracer, "second").end();
  // Both stall at the collector; neither holds up the queue beyond its limit.
  ASSERT_TRUE(exporter->flush(30s));
  // A request that timed out counts as attempted. The flush succeeds because the queue is empty,
  // not because the collector answered.
  EXPECT_EQ(exporter->queue().attempted(), 2u);
  collector.release_stalls();
}

TEST(OtlpExport, ShutdownRefusesLaterSpans) {
  fakes::FakeCollector collector;
  auto exporter = std::make_shared<OtlpHttpExporter>(exporter_options(collector.traces_url()));
  Tracer tracer(std::make_shared<AsyncOffloadSpanProcessor>(exporter), {.sample_ratio = 1.0, .clock = {}});
  finished_span(tracer, "before").end();
  // Shutdown delivers what is already queued, so no flush is needed for the first span.
  exporter->shutdown(10s);
  finished_span(tracer, "after").end();
  EXPECT_EQ(collector.spans().size(), 1u);
  // The late span is refused quietly: end() gives no error, and only this counter shows the loss.
  EXPECT_EQ(exporter->queue().dropped(), 1u);
}

}  // namespace
