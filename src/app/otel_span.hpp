#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/otel_trace_context.hpp"

namespace tressival::app {

using SpanAttributes = std::vector<std::pair<std::string, std::string>>;

// A span as it is exported once it has ended.
struct SpanRecord {
  SpanContext context;
  std::optional<SpanId> parent_span_id;
  std::string name;
  std::int64_t start_unix_nanos = 0;
  std::int64_t end_unix_nanos = 0;
  SpanAttributes attributes;
};

// Receives every span when it ends, on the thread that ends it; must return at once.
class SpanProcessor {
 public:
  virtual ~SpanProcessor() = default;
  virtual void on_end(SpanRecord span) = 0;
};

std::int64_t unix_nanos_now();

// One span; ends when end() is called or when it goes out of scope. A default-made span is disabled
// and records nothing.
class Span {
 public:
  Span() = default;
  Span(std::shared_ptr<SpanProcessor> processor, SpanRecord record, std::function<std::int64_t()> clock);
  Span(Span&&) noexcept = default;
  Span& operator=(Span&& other) noexcept;
  ~Span();

  bool recording() const { return m_record.has_value(); }
  // The context children and outgoing requests carry; none for a disabled span.
  std::optional<SpanContext> context() const;
  void set_attribute(std::string key, std::string value);
  void end();

 private:
  std::shared_ptr<SpanProcessor> m_processor;
  std::optional<SpanRecord> m_record;
  std::function<std::int64_t()> m_clock;
};

// Makes spans: fresh identifiers, the parent-based sampling decision, start and end times.
class Tracer {
 public:
  struct Options {
    double sample_ratio;
    std::function<std::int64_t()> clock;  // Unix nanoseconds; empty: the system clock
  };
  Tracer(std::shared_ptr<SpanProcessor> processor, Options options);

  Span start_span(std::string name, SpanAttributes attributes, const std::optional<SpanContext>& parent);

 private:
  std::shared_ptr<SpanProcessor> m_processor;
  Options m_options;
};

}  // namespace tressival::app
