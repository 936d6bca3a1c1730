/*
 * Makes spans and hands each finished record to the processor. The tracer fills in the
 * identifiers, parent link, sampling flag and start time, and the span then owns the record until
 * end() moves it out and stamps the end time. Whether the record is present is the span's state,
 * so a second end(), or an attribute set after it, does nothing.
 */
#include "app/otel_span.hpp"

#include <algorithm>
#include <chrono>
#include <random>

#include "app/otel_sampler.hpp"

namespace tressival::app {
namespace {

// Identifiers need to be unique, not secret: a per-thread generator seeded from the OS is enough.
std::uint64_t next_random() {
  thread_local std::mt19937_64 gen{[] {
    std::random_device rd;
    // Each draw gives 32 bits, so two fill the 64-bit seed.
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }()};
  return gen();
}

// Takes eight bytes from each draw, so a trace identifier needs two. An all-zero result is drawn
// again because parse_traceparent refuses such identifiers.
template <std::size_t N>
std::array<std::uint8_t, N> random_id() {
  std::array<std::uint8_t, N> id{};
  do {
    for (std::size_t i = 0; i < N; i += 8) {
      std::uint64_t r = next_random();
      for (std::size_t j = 0; j < 8 && i + j < N; ++j) id[i + j] = static_cast<std::uint8_t>(r >> (8 * j));
    }
  } while (std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; }));
  return id;
}

}  // namespace

std::int64_t unix_nanos_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Span::Span(std::shared_ptr<SpanProcessor> processor, SpanRecord record, std::function<std::int64_t()> clock)
    : m_processor(std::move(processor)), m_record(std::move(record)), m_clock(std::move(clock)) {}

Span& Span::operator=(Span&& other) noexcept {
  if (this != &other) {
    // The span held here is ended and reported before its fields are replaced.
    end();
    m_processor = std::move(other.m_processor);
    m_record = std::move(other.m_record);
    m_clock = std::move(other.m_clock);
    // A moved-from optional still counts as holding a value, so the source is reset to make it a
    // disabled span.
    other.m_record.reset();
  }
  return *this;
}

Span::~Span() {
  end();
}

std::optional<SpanContext> Span::context() const {
  if (!m_record) return std::nullopt;
  return m_record->context;
}

// A key already present has its value replaced in place, so the list keeps its order and gains no
// duplicate.
void Span::set_attribute(std::string key, std::string value) {
  if (!m_record) return;
  for (auto& [k, v] : m_record->attributes)
    if (k == key) {
      v = std::move(value);
      return;
    }
  m_record->attributes.emplace_back(std::move(key), std::move(value));
}

void Span::end() {
  if (!m_record) return;
  SpanRecord done = std::move(*m_record);
  m_record.reset();
  done.end_unix_nanos = m_clock ? m_clock() : unix_nanos_now();
  // A span emptied by the move constructor still has a record but a null processor, so its
  // destructor reports nothing here.
  if (m_processor) m_processor->on_end(std::move(done));
}

Tracer::Tracer(std::shared_ptr<SpanProcessor> processor, Options options)
    : m_processor(std::move(processor)), m_options(std::move(options)) {
  // Filled in once here, so start_span can call the clock without checking it.
  if (!m_options.clock) m_options.clock = unix_nanos_now;
}

Span Tracer::start_span(std::string name, SpanAttributes attributes,
                        const std::optional<SpanContext>& parent) {
  SpanRecord r;
  r.context.trace_id = parent ? parent->trace_id : random_id<16>();
  r.context.span_id = random_id<8>();
  // The flags are rebuilt from the decision alone: a parent with 0x03 gives a child with 0x01. An
  // unsampled span still gets a full context to pass on.
  r.context.flags = should_sample(parent, r.context.trace_id, m_options.sample_ratio) ? 0x01 : 0x00;
  if (parent) r.parent_span_id = parent->span_id;
  r.name = std::move(name);
  r.attributes = std::move(attributes);
  r.start_unix_nanos = m_options.clock();
  return Span(m_processor, std::move(r), m_options.clock);
}

}  // namespace tressival::app
