/*
 * Pins down which traceparent texts are accepted, how an accepted one is read and written back,
 * and which traces are sampled. The table covers acceptance alone; a separate test checks the
 * identifiers, the flags and the round trip through format_traceparent. The sampler tests build
 * trace identifiers with chosen low bytes, because a root span is decided by those bytes and the
 * ratio, while a span with a parent takes over the parent's flag.
 */
#include <gtest/gtest.h>

#include "app/otel_sampler.hpp"
#include "app/otel_trace_context.hpp"

using namespace tressival::app;

namespace {

struct TraceparentCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* value;
  bool valid;
};

class TraceparentParse : public ::testing::TestWithParam<TraceparentCase> {};

TEST_P(TraceparentParse, AcceptsOnlyWellFormedValues) {
  const auto& c = GetParam();
  auto ctx = parse_traceparent(c.value);
  EXPECT_EQ(ctx.has_value(), c.valid) << c.value;
}

// Versions above 00 may carry more fields, but only behind a further dash:
// "-01-what-the-future-holds" passes and "-01x" does not. Version 00 must end after its flags, and
// ff is refused outright. Identifiers of zeros only, upper-case hex and wrong field lengths are
// refused as well.
INSTANTIATE_TEST_SUITE_P(
    Table, TraceparentParse,
    ::testing::Values(
        TraceparentCase{"sampled", "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01", true},
        TraceparentCase{"not_sampled", "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-00", true},
        TraceparentCase{"future_version_with_more_fields",
                        "cc-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01-what-the-future-holds",
                        true},
        TraceparentCase{"future_version_exact", "01-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01",
                        true},
        TraceparentCase{"version_ff", "ff-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01", false},
        TraceparentCase{"version_00_with_extra", "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01-x",
                        false},
        TraceparentCase{"future_version_glued_extra",
                        "01-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01x", false},
        TraceparentCase{"zero_trace_id", "00-00000000000000000000000000000000-00f067aa0ba902b7-01", false},
        TraceparentCase{"zero_parent_id", "00-4bf92f3577b34da6a3ce929d0e0e4736-0000000000000000-01", false},
        TraceparentCase{"short_trace_id", "00-4bf92f3577b34da6a3ce929d0e0e473-00f067aa0ba902b7-01", false},
        TraceparentCase{"long_parent_id", "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b71-01", false},
        TraceparentCase{"short_flags", "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-1", false},
        TraceparentCase{"upper_case_trace_id", "00-4BF92F3577B34DA6A3CE929D0E0E4736-00f067aa0ba902b7-01",
                        false},
        TraceparentCase{"upper_case_version", "0A-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01",
                        false},
        TraceparentCase{"wrong_separator", "00_4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01", false},
        TraceparentCase{"not_hex", "00-4bf92f3577b34da6a3ce929d0e0e47zz-00f067aa0ba902b7-01", false},
        TraceparentCase{"empty", "", false},
        TraceparentCase{"surrounding_blank", " 00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01",
                        false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Traceparent, ReadsIdentifiersAndFlagsAndWritesThemBack) {
  const char* text = "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01";
  auto ctx = parse_traceparent(text);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(to_hex(ctx->trace_id), "4bf92f3577b34da6a3ce929d0e0e4736");
  EXPECT_EQ(to_hex(ctx->span_id), "00f067aa0ba902b7");
  EXPECT_TRUE(ctx->sampled());
  EXPECT_EQ(format_traceparent(*ctx), text);

  // An unknown version is read but not written back: cc becomes 00 and "-more" is dropped. The
  // flags survive as a whole; 09 has bits 0 and 3 set, and bit 0 is what makes it sampled.
  auto future = parse_traceparent("cc-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-09-more");
  ASSERT_TRUE(future);
  EXPECT_TRUE(future->sampled());
  EXPECT_EQ(format_traceparent(*future), "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-09");
}

// Writes low in big-endian order into bytes 8 to 15: 0x0102 puts 0x02 into id[15] and 0x01 into
// id[14]. The 0xab in byte 0 keeps the identifier from being all zeros, and thus invalid, when low
// is 0.
TraceId trace_id_with_low(std::uint64_t low) {
  TraceId id{};
  id[0] = 0xab;
  for (int i = 0; i < 8; ++i) id[15 - i] = static_cast<std::uint8_t>(low >> (8 * i));
  return id;
}

TEST(Sampler, ChildFollowsItsParentsFlagWhateverTheRatio) {
  SpanContext sampled_parent{.trace_id = trace_id_with_low(~0ull), .span_id = {1}, .flags = 0x01};
  SpanContext unsampled_parent{.trace_id = trace_id_with_low(0), .span_id = {1}, .flags = 0x00};
  // The identifiers would decide the other way for a root span.
  EXPECT_TRUE(should_sample(sampled_parent, sampled_parent.trace_id, 0.1));
  EXPECT_FALSE(should_sample(unsampled_parent, unsampled_parent.trace_id, 0.1));
  // Even the ratios that keep nothing or everything for root spans leave the parent's decision as
  // it is.
  EXPECT_TRUE(should_sample(sampled_parent, sampled_parent.trace_id, 0.0));
  EXPECT_FALSE(should_sample(unsampled_parent, unsampled_parent.trace_id, 1.0));
}

TEST(Sampler, RootKeepsOneTraceInTenByTheIdentifiersLowBits) {
  EXPECT_TRUE(should_sample(std::nullopt, trace_id_with_low(0), 0.1));
  EXPECT_FALSE(should_sample(std::nullopt, trace_id_with_low(~0ull), 0.1));
  // Evenly spread identifiers: exactly the ratio's share is kept.
  int kept = 0;
  // The division rounds down, so 1000 * step still fits into 64 bits and no product wraps. 100 *
  // step lies just below a tenth of the range and 101 * step above it, hence exactly 100 kept.
  const std::uint64_t step = ~0ull / 1000;
  for (std::uint64_t i = 1; i <= 1000; ++i)
    kept += should_sample(std::nullopt, trace_id_with_low(i * step), 0.1);
  EXPECT_EQ(kept, 100);
  // At the ends of the ratio the identifier no longer matters: the highest one is kept at 1.0 and
  // the lowest one is dropped at 0.0.
  EXPECT_TRUE(trace_id_ratio_sampled(trace_id_with_low(~0ull), 1.0));
  EXPECT_FALSE(trace_id_ratio_sampled(trace_id_with_low(0), 0.0));
}

}  // namespace
