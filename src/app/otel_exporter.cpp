/*
 * Turns a sampled span, once it has ended, into a POST request and queues it, so the thread that
 * ends the span does not wait for the network.
 */
#include "app/otel_exporter.hpp"

namespace tressival::app {

// The queue is built from m_options, so m_options must stay declared before m_queue.
OtlpHttpExporter::OtlpHttpExporter(Options options)
    : m_options(std::move(options)), m_queue(m_options.delivery) {}

bool OtlpHttpExporter::export_span(const SpanRecord& span) {
  support::HttpRequest req;
  req.method = "POST";
  req.url = m_options.endpoint;
  req.headers.emplace_back("Content-Type", "application/json");
  for (const auto& h : m_options.headers) req.headers.push_back(h);
  req.body = encode_otlp_traces(m_options.resource, m_options.scope_name, {span});
  return m_queue.push(std::move(req));
}

void AsyncOffloadSpanProcessor::on_end(SpanRecord span) {
  // The tracer records unsampled spans too, so this check is what keeps them from being encoded
  // and queued.
  if (!span.context.sampled()) return;
  exporter->export_span(span);
}

}  // namespace tressival::app
