#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/otel_span.hpp"

namespace tressival::app {

// The attributes that describe this program on every exported span.
struct Resource {
  SpanAttributes attributes;
};

// OTLP/HTTP JSON (ExportTraceServiceRequest) for one batch of spans of one tracer.
std::string encode_otlp_traces(const Resource& resource, std::string_view scope_name,
                               const std::vector<SpanRecord>& spans);

}  // namespace tressival::app
