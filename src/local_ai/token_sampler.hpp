#pragma once

#include <llama.h>

#include <array>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace tressival::local_ai {

struct SamplingSettings {
  float repeat_penalty = 1.0f;
  float top_p = 1.0f;
  float temperature = 1.0f;
  std::uint32_t seed = 0;
};

// The generation's sampling: a repetition penalty over the last 64 history entries, then top-p, temperature
// and a seeded draw. It chooses, for the same logits, history and seed, the token that llama.cpp's
// penalties → top_p → temp → dist chain chooses, with the same float arithmetic in the same order, but
// it touches the whole vocabulary only in cheap passes: the penalty visits the few remembered tokens, and
// the softmax sum leaves out the terms too small to change it.
class TokenSampler {
 public:
  TokenSampler(std::int32_t n_vocab, const SamplingSettings& settings);

  // The next token for the logits of the last decode (n_vocab of them).
  llama_token sample(const float* logits);

  // Remembers a generated token for the penalty. Each token fills two history entries, as the chain this
  // replaced recorded it both on sampling and on accept, so the window spans the last 32 tokens.
  void accept(llama_token token);

  static constexpr std::size_t kHistory = 64;

 private:
  void remember(llama_token token);
  void apply_penalty();
  float softmax_sum_and_head(float max_logit);
  void gather_top(int npartial, float max_logit, float sum);
  bool gather_head(float max_logit, float sum);
  llama_token finish(std::vector<llama_token_data>& kept, bool sorted);

  std::int32_t m_n_vocab;
  SamplingSettings m_settings;
  std::mt19937 m_rng;

  std::array<llama_token, kHistory> m_ring{};
  std::size_t m_ring_size = 0, m_ring_first = 0;
  std::vector<std::pair<llama_token, int>> m_counts;  // the tokens in the window, each with its entries

  std::vector<float> m_logits;
  std::vector<std::uint8_t> m_bucket;
  std::array<int, 128> m_histogram{};
  std::vector<llama_token_data> m_top;
};

}  // namespace tressival::local_ai
