#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/delivery_queue.hpp"
#include "app/otel_otlp.hpp"
#include "app/otel_span.hpp"

namespace tressival::app {

// Posts spans to an OTLP/HTTP traces endpoint as JSON, one request per span, through a bounded
// delivery queue.
class OtlpHttpExporter {
 public:
  struct Options {
    std::string endpoint;  // the full URL, used unchanged
    std::vector<std::pair<std::string, std::string>> headers;
    Resource resource;
    std::string scope_name;
    DeliveryQueue::Options delivery;
  };

  explicit OtlpHttpExporter(Options options);

  // False when the span was dropped because the queue is full or shut down.
  bool export_span(const SpanRecord& span);
  bool flush(std::chrono::milliseconds timeout) { return m_queue.flush(timeout); }
  void shutdown(std::chrono::milliseconds timeout) { m_queue.shutdown(timeout); }
  const DeliveryQueue& queue() const { return m_queue; }

 private:
  Options m_options;
  DeliveryQueue m_queue;
};

// Hands every sampled span to the exporter as it ends and returns at once; unsampled spans are dropped.
class AsyncOffloadSpanProcessor final : public SpanProcessor {
 public:
  explicit AsyncOffloadSpanProcessor(std::shared_ptr<OtlpHttpExporter> exporter)
      : exporter(std::move(exporter)) {}
  void on_end(SpanRecord span) override;

  std::shared_ptr<OtlpHttpExporter> exporter;
};

}  // namespace tressival::app
