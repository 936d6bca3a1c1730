// Both cleaning pipelines over the benchmark's corpus of 1,000 generated texts give, byte for byte, what
// they gave when the digests below were taken. The passes skip work by many shortcuts (gates on literals,
// grams kept between passes, texts read by hand); one that changed an answer anywhere in the corpus changes
// a digest. A deliberate change of what a pass does takes new digests.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "local_ai/post_process.hpp"
#include "unit/local_ai_text/text_corpus.hpp"

namespace tressival::local_ai {
namespace {

// FNV-1a over each output and a NUL after it.
std::uint64_t digest_of(std::span<const CleaningStep> steps, const std::vector<CorpusText>& corpus) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const auto add = [&h](unsigned char c) { h = (h ^ c) * 0x100000001b3ULL; };
  for (const auto& s : corpus) {
    std::string text = s.text;
    for (const auto& step : steps) text = step.run(text, s.listing, s.invite);
    for (char c : text) add(static_cast<unsigned char>(c));
    add(0);
  }
  return h;
}

TEST(CleaningCorpus, PipelinesGiveTheSameBytesOverTheBenchmarkCorpus) {
  const auto corpus =
      load_text_corpus(std::string(TRESSIVAL_SOURCE_DIR) + "/bench/data/text-pipeline-corpus.jsonl");
  ASSERT_EQ(corpus.size(), 1000u);
  EXPECT_EQ(digest_of(description_cleaning_steps(), corpus), 0x820997af2e920628ULL);
  EXPECT_EQ(digest_of(invite_cleaning_steps(), corpus), 0x3456231097ccbe4eULL);
}

}  // namespace
}  // namespace tressival::local_ai
