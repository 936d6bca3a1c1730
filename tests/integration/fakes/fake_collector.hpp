#pragma once

// Loopback stand-ins for the two telemetry receivers: an OTLP/HTTP trace collector and an
// error-report ingest. Both record what arrives, decoded, for the tests to inspect.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "integration/fakes/fake_http_server.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tressival::fakes {

// Answers every POST with 200 and an empty JSON object, on any path; `stall()` makes the replies hang
// after their headers until release.
class FakeCollector {
 public:
  struct ReceivedSpan {
    Json span;                 // one element of scopeSpans[].spans
    Json resource_attributes;  // key -> string value
    std::string scope_name;
    RecordedRequest request;

    std::optional<std::string> attribute(std::string_view key) const;
  };

  FakeCollector();

  // "http://127.0.0.1:PORT/v1/traces".
  std::string traces_url() const;
  FakeHttpServer& server() { return m_server; }

  std::vector<ReceivedSpan> spans() const;
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    return m_server.wait_for_requests(n, limit);
  }
  // From here on, every reply stalls after its headers until release_stalls().
  void stall();
  void release_stalls() { m_server.release_stalls(); }

 private:
  FakeHttpServer m_server;
  std::shared_ptr<std::atomic<bool>> m_stalled;
};

struct ParsedEnvelope {
  struct Item {
    Json header;
    std::string payload;
  };
  Json header;
  std::vector<Item> items;

  // The payload of the first item of type "event", as JSON.
  std::optional<Json> event() const;
};

// Reads the envelope format: a header line, then items of a header line and a payload (of the header's
// `length`, or up to the next line feed).
Result<ParsedEnvelope> parse_envelope(std::string_view body);

// Accepts envelopes at "/api/{project}/envelope/" and answers {"id": ...}.
class FakeErrorIngest {
 public:
  struct Received {
    ParsedEnvelope envelope;
    RecordedRequest request;
  };

  explicit FakeErrorIngest(std::string project_id = "42", std::string public_key = "ingestkey");

  // The DSN under which this ingest receives: "http://{key}@127.0.0.1:PORT/{project}".
  std::string dsn() const;
  std::string envelope_path() const { return "/api/" + m_project_id + "/envelope/"; }
  FakeHttpServer& server() { return m_server; }

  // The envelopes that reached the envelope path and parsed.
  std::vector<Received> envelopes() const;
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    return m_server.wait_for_requests(n, limit);
  }

 private:
  std::string m_project_id;
  std::string m_public_key;
  FakeHttpServer m_server;
};

}  // namespace tressival::fakes
