#pragma once

#include <optional>

#include "app/otel_trace_context.hpp"

namespace tressival::app {

// One trace in ten is kept when the caller sent no sampled context of its own.
inline constexpr double kTraceSampleRatio = 0.1;

// Keeps a root trace when the trace identifier's low 63 bits fall below ratio × 2^63, so every process
// that sees the same identifier decides alike.
bool trace_id_ratio_sampled(const TraceId& trace_id, double ratio);

// Parent-based: a span with a parent follows the parent's sampled flag; a root span is sampled by ratio.
bool should_sample(const std::optional<SpanContext>& parent, const TraceId& trace_id,
                   double ratio = kTraceSampleRatio);

}  // namespace tressival::app
