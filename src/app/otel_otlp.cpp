/*
 * Builds the JSON body of a trace export. Each span becomes one object in a list, which is wrapped
 * in a single scope entry and then a single resource entry. The program's own attributes are
 * therefore written once per request, however many spans it holds.
 */
#include "app/otel_otlp.hpp"

#include "support/json.hpp"

namespace tressival::app {
namespace {

// Kind of every command span: internal work, neither server nor client of a remote call.
constexpr int kSpanKindInternal = 1;

// The pair "rpc.system", "deskshell" becomes
// {"key":"rpc.system","value":{"stringValue":"deskshell"}}. Every value is sent as text.
OrderedJson attributes_json(const SpanAttributes& attributes) {
  OrderedJson out = OrderedJson::array();
  for (const auto& [k, v] : attributes) out.push_back({{"key", k}, {"value", {{"stringValue", v}}}});
  return out;
}

}  // namespace

std::string encode_otlp_traces(const Resource& resource, std::string_view scope_name,
                               const std::vector<SpanRecord>& spans) {
  OrderedJson span_list = OrderedJson::array();
  for (const auto& s : spans) {
    OrderedJson j;
    // OTLP's JSON form carries identifiers as hex, not as the base64 that protobuf's usual JSON
    // mapping gives bytes.
    j["traceId"] = to_hex(s.context.trace_id);
    j["spanId"] = to_hex(s.context.span_id);
    // A root span has no such key at all.
    if (s.parent_span_id) j["parentSpanId"] = to_hex(*s.parent_span_id);
    j["flags"] = static_cast<int>(s.context.flags);
    j["name"] = s.name;
    j["kind"] = kSpanKindInternal;
    // 64-bit integers travel as decimal texts in OTLP's JSON mapping.
    j["startTimeUnixNano"] = std::to_string(s.start_unix_nanos);
    j["endTimeUnixNano"] = std::to_string(s.end_unix_nanos);
    j["attributes"] = attributes_json(s.attributes);
    // An empty object leaves the status unset.
    j["status"] = OrderedJson::object();
    span_list.push_back(std::move(j));
  }
  OrderedJson scope_spans = {{"scope", {{"name", std::string(scope_name)}}}, {"spans", std::move(span_list)}};
  OrderedJson resource_spans = {{"resource", {{"attributes", attributes_json(resource.attributes)}}},
                                {"scopeSpans", OrderedJson::array({std::move(scope_spans)})}};
  OrderedJson body = {{"resourceSpans", OrderedJson::array({std::move(resource_spans)})}};
  return body.dump();
}

}  // namespace tressival::app
