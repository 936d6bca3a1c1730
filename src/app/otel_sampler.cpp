/*
 * Decides whether a span is sampled: a parent's flag settles it, and without a parent the trace
 * identifier is compared with a bound.
 */
#include "app/otel_sampler.hpp"

#include <cstdint>

namespace tressival::app {

bool trace_id_ratio_sampled(const TraceId& trace_id, double ratio) {
  if (ratio >= 1.0) return true;
  // Written as a negation so that NaN is refused along with zero and negative ratios.
  if (!(ratio > 0.0)) return false;
  std::uint64_t low = 0;
  for (std::size_t i = 8; i < 16; ++i) low = (low << 8) | trace_id[i];
  // A ratio of 0.5 gives 2^62, so a trace is kept exactly when its byte 8 is below 0x80.
  const auto bound = static_cast<std::uint64_t>(ratio * static_cast<double>(std::uint64_t{1} << 63));
  return (low >> 1) < bound;
}

bool should_sample(const std::optional<SpanContext>& parent, const TraceId& trace_id, double ratio) {
  if (parent) return parent->sampled();
  return trace_id_ratio_sampled(trace_id, ratio);
}

}  // namespace tressival::app
