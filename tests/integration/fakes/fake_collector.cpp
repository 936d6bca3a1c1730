/*
 * Answers telemetry posts on loopback and turns the recorded requests back into spans and error
 * envelopes for tests to inspect. The reply handlers store nothing themselves: spans() and
 * envelopes() decode the server's request log again on each call, so they reflect what has arrived
 * by then. parse_envelope serves both sides of the ingest, deciding the reply to a post and later
 * rebuilding the envelope.
 */
#include "integration/fakes/fake_collector.hpp"

#include <atomic>
#include <memory>

namespace tressival::fakes {

std::optional<std::string> FakeCollector::ReceivedSpan::attribute(std::string_view key) const {
  for (const auto& a : span.value("attributes", Json::array())) {
    if (a.value("key", "") == key) {
      const auto& v = a.value("value", Json::object());
      if (v.contains("stringValue")) return v["stringValue"].get<std::string>();
      // Other value kinds come back as the JSON text of the whole wrapper, so {"intValue":"5"}
      // yields exactly that text and not 5.
      return v.dump();
    }
  }
  return std::nullopt;
}

FakeCollector::FakeCollector() : m_stalled(std::make_shared<std::atomic<bool>>(false)) {
  // The handler holds its own reference to the flag because m_stalled is destroyed before
  // m_server, which may still call the handler.
  auto stalled = m_stalled;
  m_server.add_handler([stalled](const RecordedRequest& r) -> std::optional<FakeReply> {
    if (r.method != "POST") return std::nullopt;
    if (stalled->load()) return FakeReply::stall_after_headers(200, "{}");
    return FakeReply::json(200, Json::object());
  });
}

std::string FakeCollector::traces_url() const {
  return m_server.base_url() + "/v1/traces";
}

void FakeCollector::stall() {
  m_stalled->store(true);
}

std::vector<FakeCollector::ReceivedSpan> FakeCollector::spans() const {
  std::vector<ReceivedSpan> out;
  for (const auto& req : m_server.requests()) {
    if (req.method != "POST") continue;
    Json body = req.json();
    if (!body.is_object()) continue;
    for (const auto& rs : body.value("resourceSpans", Json::array())) {
      Json resource = Json::object();
      // Non-string resource attributes keep their key with an empty value, and a repeated key
      // keeps its last value.
      for (const auto& a : rs.value("resource", Json::object()).value("attributes", Json::array()))
        resource[a.value("key", "")] = a.value("value", Json::object()).value("stringValue", "");
      for (const auto& ss : rs.value("scopeSpans", Json::array())) {
        std::string scope = ss.value("scope", Json::object()).value("name", "");
        for (const auto& s : ss.value("spans", Json::array())) out.push_back({s, resource, scope, req});
      }
    }
  }
  return out;
}

std::optional<Json> ParsedEnvelope::event() const {
  for (const auto& item : items) {
    if (item.header.value("type", "") != "event") continue;
    // An event item whose payload does not parse is passed over and the search goes on to later
    // items.
    auto j = support::parse_json(item.payload);
    if (j) return *j;
  }
  return std::nullopt;
}

Result<ParsedEnvelope> parse_envelope(std::string_view body) {
  ParsedEnvelope env;
  auto take_line = [&]() -> std::string_view {
    auto nl = body.find('\n');
    std::string_view line = body.substr(0, nl);
    // Without a closing line feed the rest of the body is the line, which leaves body empty and
    // ends the item loop.
    body.remove_prefix(nl == std::string_view::npos ? body.size() : nl + 1);
    return line;
  };
  auto header = support::parse_json(take_line());
  if (!header || !header->is_object()) return err("envelope header is not a JSON object");
  env.header = std::move(*header);
  while (!body.empty()) {
    std::string_view line = take_line();
    if (line.empty()) continue;
    auto item_header = support::parse_json(line);
    if (!item_header || !item_header->is_object()) return err("item header is not a JSON object");
    ParsedEnvelope::Item item{std::move(*item_header), {}};
    if (item.header.contains("length")) {
      auto length = item.header["length"].get<std::size_t>();
      if (length > body.size()) return err("item shorter than its length");
      // Taken by byte count, so the payload may itself contain line feeds. With length 2 and
      // "{}\n" left, the payload is "{}" and the separator is dropped below.
      item.payload = std::string(body.substr(0, length));
      body.remove_prefix(length);
      if (!body.empty() && body.front() == '\n') body.remove_prefix(1);
    } else {
      item.payload = std::string(take_line());
    }
    env.items.push_back(std::move(item));
  }
  return env;
}

FakeErrorIngest::FakeErrorIngest(std::string project_id, std::string public_key)
    : m_project_id(std::move(project_id)), m_public_key(std::move(public_key)) {
  m_server.route("POST", envelope_path(), [](const RecordedRequest& r) -> std::optional<FakeReply> {
    auto env = parse_envelope(r.body);
    if (!env) return FakeReply::json(400, Json{{"detail", env.error()}});
    return FakeReply::json(200, Json{{"id", env->header.value("event_id", "")}});
  });
}

std::string FakeErrorIngest::dsn() const {
  return "http://" + m_public_key + "@127.0.0.1:" + std::to_string(m_server.port()) + "/" + m_project_id;
}

std::vector<FakeErrorIngest::Received> FakeErrorIngest::envelopes() const {
  std::vector<Received> out;
  for (const auto& req : m_server.requests_to("POST", envelope_path())) {
    // Bodies that were answered with 400 fail here again and are left out.
    auto env = parse_envelope(req.body);
    if (env) out.push_back({std::move(*env), req});
  }
  return out;
}

}  // namespace tressival::fakes
