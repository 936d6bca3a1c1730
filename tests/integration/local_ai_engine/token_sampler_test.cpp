// The engine's sampler against llama.cpp's own penalties → top_p → temp → dist chain: the same token at
// every step, on made-up logits of many shapes and on the logits of a real (tiny) model.

#include "local_ai/token_sampler.hpp"

#include <gtest/gtest.h>
#include <llama.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "local_ai/model_loader.hpp"
#include "test_models.hpp"

namespace tressival::local_ai {
namespace {

struct SamplerFree {
  void operator()(llama_sampler* s) const { llama_sampler_free(s); }
};
using SamplerPtr = std::unique_ptr<llama_sampler, SamplerFree>;

// The chain the engine ran before, built the same way.
SamplerPtr llama_chain(std::int32_t n_vocab, const SamplingSettings& s) {
  SamplerPtr chain(llama_sampler_chain_init(llama_sampler_chain_default_params()));
  llama_sampler_chain_add(chain.get(),
                          llama_sampler_init_penalties(n_vocab, 64, s.repeat_penalty, 0.0f, 0.0f));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_top_p(s.top_p, 1));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_temp(s.temperature));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_dist(s.seed));
  return chain;
}

// llama_sampler_sample without a context: the chain over every token's logit, then the accept that
// sampling makes, then the token loop's own accept.
llama_token chain_sample(llama_sampler* chain, const std::vector<float>& logits) {
  std::vector<llama_token_data> cur(logits.size());
  for (std::size_t i = 0; i < logits.size(); ++i) cur[i] = {static_cast<llama_token>(i), logits[i], 0.0f};
  llama_token_data_array arr{cur.data(), cur.size(), -1, false};
  llama_sampler_apply(chain, &arr);
  const llama_token token = arr.data[arr.selected].id;
  llama_sampler_accept(chain, token);
  llama_sampler_accept(chain, token);
  return token;
}

enum class Shape { Normal, Wide, Peaked, Flat, Ties, Coarse, Huge, Spike };

const char* shape_name(Shape s) {
  switch (s) {
    case Shape::Normal:
      return "normal";
    case Shape::Wide:
      return "wide";
    case Shape::Peaked:
      return "peaked";
    case Shape::Flat:
      return "flat";
    case Shape::Ties:
      return "ties";
    case Shape::Coarse:
      return "coarse";
    case Shape::Huge:
      return "huge";
    case Shape::Spike:
      return "spike";
  }
  return "?";
}

// Logits of one step; the tokens chosen lately get a lift, so that the penalty has work to do.
std::vector<float> make_logits(Shape shape, std::size_t n, std::mt19937& rng,
                               const std::vector<llama_token>& recent) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::uniform_int_distribution<int> level(0, 7);
  std::vector<float> l(n);
  for (auto& x : l) {
    switch (shape) {
      case Shape::Normal:
        x = 3.0f * normal(rng);
        break;
      case Shape::Wide:
        x = 30.0f * normal(rng);
        break;
      case Shape::Peaked:
        x = 2.0f * normal(rng) - 5.0f;
        break;
      case Shape::Flat:
        x = 0.01f * normal(rng);
        break;
      case Shape::Ties:
        x = static_cast<float>(level(rng)) * 0.5f;
        break;  // many tokens share a logit
      case Shape::Coarse:
        x = std::round(4.0f * normal(rng)) * 0.25f;
        break;  // ties on bucket edges
      case Shape::Huge:
        x = 1e6f * normal(rng);
        break;
      case Shape::Spike:
        x = 20.0f * normal(rng);
        break;
    }
  }
  if (shape == Shape::Peaked) l[rng() % n] = 25.0f;
  // As a model with random weights gives: one token so far above the rest that every other term of the
  // softmax is zero, often the token just drawn, so that the penalty lowers it.
  if (shape == Shape::Spike) l[recent.empty() || rng() % 2 ? rng() % n : recent.back()] = 250.0f;
  for (std::size_t k = 0; k < recent.size() && k < 8; ++k)
    l[static_cast<std::size_t>(recent[recent.size() - 1 - k])] += 2.0f;
  return l;
}

TEST(TokenSampler, ChoosesWhatTheLlamaChainChoosesOnMadeUpLogits) {
  struct Settings {
    float penalty, top_p, temp;
  };
  const Settings settings[] = {
      {1.15f, 0.9f, 0.75f},  // the defaults
      {1.0f, 0.9f, 0.75f},   // no penalty
      {100.0f, 0.5f, 1.5f}, {1.15f, 0.999f, 0.75f},
      {1.15f, 0.0f, 0.75f}, {1.15f, 1.0f, 0.75f},  // top-p keeps the whole vocabulary
      {1.15f, 0.9f, 0.0f},                         // greedy
  };
  const Shape shapes[] = {Shape::Normal, Shape::Wide,   Shape::Peaked, Shape::Flat,
                          Shape::Ties,   Shape::Coarse, Shape::Huge,   Shape::Spike};
  // Past 1,024 tokens llama.cpp sorts the top 256 first; up to 128 it sorts in place.
  const std::size_t sizes[] = {100, 700, 5000, 151936};
  int steps_checked = 0;
  for (const std::size_t n : sizes) {
    for (const Shape shape : shapes) {
      for (const Settings& st : settings) {
        const std::uint32_t seed = static_cast<std::uint32_t>(n) + 31u * static_cast<std::uint32_t>(shape);
        const SamplingSettings s{st.penalty, st.top_p, st.temp, seed};
        auto chain = llama_chain(static_cast<std::int32_t>(n), s);
        TokenSampler ours(static_cast<std::int32_t>(n), s);
        std::mt19937 rng(seed);
        std::vector<llama_token> recent;
        const int steps = n > 100000 ? 6 : 24;
        for (int step = 0; step < steps; ++step) {
          const auto logits = make_logits(shape, n, rng, recent);
          const llama_token want = chain_sample(chain.get(), logits);
          const llama_token got = ours.sample(logits.data());
          ours.accept(got);
          ASSERT_EQ(got, want) << "n=" << n << " shape=" << shape_name(shape) << " penalty=" << st.penalty
                               << " top_p=" << st.top_p << " temp=" << st.temp << " step=" << step;
          recent.push_back(want);
          ++steps_checked;
        }
      }
    }
  }
  EXPECT_GT(steps_checked, 1000);
}

TEST(TokenSampler, ChoosesWhatTheLlamaChainChoosesOnAModelsLogits) {
  llama_backend_get();
  const auto path = testing::test_model(tools::TestModelVariant::Random);
  std::unique_ptr<llama_model, LlamaModelFree> model(
      llama_model_load_from_file(path.c_str(), llama_model_default_params()));
  ASSERT_TRUE(model);
  const llama_vocab* vocab = llama_model_get_vocab(model.get());
  const std::int32_t n_vocab = llama_vocab_n_tokens(vocab);
  const std::string prompt = "<|im_start|>user\nWrite something.<|im_end|>\n<|im_start|>assistant\n";

  struct Case {
    float penalty, top_p, temp;
    std::uint32_t seed;
  };
  const Case cases[] = {{1.15f, 0.9f, 0.75f, 1234},
                        {1.15f, 0.9f, 0.75f, 7},
                        {1.3f, 0.6f, 1.2f, 99},
                        {1.15f, 0.95f, 0.3f, 5},
                        {1.0f, 0.9f, 0.75f, 11}};
  for (const Case& c : cases) {
    const SamplingSettings s{c.penalty, c.top_p, c.temp, c.seed};
    auto chain = llama_chain(n_vocab, s);
    TokenSampler ours(n_vocab, s);
    llama_context_params cparams = llama_context_default_params();
    cparams.n_ctx = 512;
    std::unique_ptr<llama_context, void (*)(llama_context*)> ctx(llama_init_from_model(model.get(), cparams),
                                                                 llama_free);
    ASSERT_TRUE(ctx);
    std::vector<llama_token> tokens(prompt.size() + 8);
    const int n = llama_tokenize(vocab, prompt.data(), static_cast<std::int32_t>(prompt.size()),
                                 tokens.data(), static_cast<std::int32_t>(tokens.size()), true, true);
    ASSERT_GT(n, 0);
    tokens.resize(static_cast<std::size_t>(n));
    ASSERT_EQ(llama_decode(ctx.get(), llama_batch_get_one(tokens.data(), n)), 0);
    for (int step = 0; step < 64; ++step) {
      const float* l = llama_get_logits_ith(ctx.get(), -1);
      ASSERT_NE(l, nullptr);
      const std::vector<float> logits(l, l + n_vocab);
      const llama_token want = chain_sample(chain.get(), logits);
      const llama_token got = ours.sample(logits.data());
      ours.accept(got);
      ASSERT_EQ(got, want) << "seed=" << c.seed << " step=" << step;
      llama_token next = want;
      ASSERT_EQ(llama_decode(ctx.get(), llama_batch_get_one(&next, 1)), 0);
    }
  }
}

}  // namespace
}  // namespace tressival::local_ai
