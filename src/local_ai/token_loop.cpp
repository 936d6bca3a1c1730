/*
 * Turns a prompt into generated text with a llama.cpp model. The prompt is tokenized and checked
 * against the context size, then decoded in slices with logits asked for at its last token alone.
 * From there each round samples a token from the newest logits, appends its bytes through a UTF-8
 * decoder and feeds the token back at the next position. The context belongs to the loaded model
 * and outlives the call, so it must be emptied before each run, and two runs must not share a
 * model at once.
 */
#include "local_ai/token_loop.hpp"

#include <fmt/format.h>
#include <llama.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <vector>

#include "local_ai/model_loader.hpp"
#include "local_ai/token_sampler.hpp"
#include "local_ai/utf8_stream.hpp"

namespace tressival::local_ai {
namespace {

using Clock = std::chrono::steady_clock;

// Owns a llama_batch whose arrays are allocated once and refilled for each decode. Copying is off
// because a second owner would free the same arrays again.
class Batch {
 public:
  explicit Batch(std::int32_t capacity) : m_batch(llama_batch_init(capacity, 0, 1)) {}
  ~Batch() { llama_batch_free(m_batch); }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  void clear() { m_batch.n_tokens = 0; }
  // Does not check the capacity, so the caller must clear before going past it. Each token belongs
  // to the single sequence 0.
  void add(llama_token token, llama_pos pos, bool logits) {
    const auto i = m_batch.n_tokens++;
    m_batch.token[i] = token;
    m_batch.pos[i] = pos;
    m_batch.n_seq_id[i] = 1;
    m_batch.seq_id[i][0] = 0;
    m_batch.logits[i] = logits ? 1 : 0;
  }
  // The copy shares the arrays with this object, so it must not be freed or outlive it.
  llama_batch get() const { return m_batch; }

 private:
  llama_batch m_batch;
};

LocalResult<std::vector<llama_token>> tokenize(const llama_vocab* vocab, std::string_view prompt) {
  if (prompt.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return LocalAiError::tokenize("the prompt is too large to tokenize");
  const auto len = static_cast<std::int32_t>(prompt.size());
  // A first guess of one token for two bytes: 100 bytes get 51 slots, and short prompts at least
  // 8.
  std::vector<llama_token> tokens(std::max<std::size_t>(prompt.size() / 2 + 1, 8));
  // add_special: the vocabulary decides about BOS; parse_special: the template's tags become single tokens.
  auto n = llama_tokenize(vocab, prompt.data(), len, tokens.data(), static_cast<std::int32_t>(tokens.size()),
                          true, true);
  // A negative count is the size needed, so -70 means a second call with 70 slots. The least int32
  // reports an overflow instead, and negating it would itself overflow.
  if (n < 0 && n != std::numeric_limits<std::int32_t>::min()) {
    tokens.resize(static_cast<std::size_t>(-n));
    n = llama_tokenize(vocab, prompt.data(), len, tokens.data(), static_cast<std::int32_t>(tokens.size()),
                       true, true);
  }
  if (n < 0) return LocalAiError::tokenize(fmt::format("llama_tokenize returned {}", n));
  tokens.resize(static_cast<std::size_t>(n));
  return tokens;
}

// The token's bytes with special tokens rendered as their text and no leading space stripped.
LocalResult<std::string> token_piece(const llama_vocab* vocab, llama_token token) {
  std::string buf(8, '\0');
  auto n = llama_token_to_piece(vocab, token, buf.data(), static_cast<std::int32_t>(buf.size()), 0, true);
  if (n < 0) {
    buf.resize(static_cast<std::size_t>(-n));
    n = llama_token_to_piece(vocab, token, buf.data(), static_cast<std::int32_t>(buf.size()), 0, true);
  }
  if (n < 0) return LocalAiError::decode(fmt::format("llama_token_to_piece returned {}", n));
  if (n == 0) return LocalAiError::decode("no bytes for this token");
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

// Clock is steady, so a change of the system time cannot distort a span.
double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The model's context of the asked size, empty: the kept one cleared (cache contents included, so that it
// holds what a new one would), or a new one in its place.
llama_context* empty_context(LoadedModel& loaded, std::uint32_t size) {
  if (loaded.context && loaded.context_size == size) {
    llama_memory_clear(llama_get_memory(loaded.context.get()), true);
    return loaded.context.get();
  }
  // The old context is freed before the new one is made, so that both never take memory together.
  // If creation fails, the pointer stays null and the next call tries again, whatever size is
  // noted.
  loaded.context.reset();
  llama_context_params cparams = llama_context_default_params();
  cparams.n_ctx = size;
  loaded.context.reset(llama_init_from_model(loaded.model.get(), cparams));
  loaded.context_size = size;
  return loaded.context.get();
}

}  // namespace

std::string decode_error_reason(int result) {
  if (result == 1) return "Decode Error 1: NoKvCacheSlot";
  if (result == -1) return "Decode Error -1: n_tokens == 0";
  return fmt::format("Decode Error {}: unknown", result);
}

// A failure returns an error without the text made so far; only a token whose bytes cannot be had
// is logged and passed over.
LocalResult<std::string> run_token_loop(LoadedModel& loaded, std::string_view prompt,
                                        const GenerateOptions& options, GenerationStats* stats) {
  llama_backend_get();
  const std::uint32_t max = options.max_tokens.value_or(GenerateOptions::kDefaultMaxTokens);

  llama_context* const ctx =
      empty_context(loaded, options.context_size.value_or(GenerateOptions::kDefaultContextSize));
  if (!ctx) return LocalAiError::context_create("null reference from llama.cpp");
  const llama_vocab* vocab = llama_model_get_vocab(loaded.model.get());

  auto tokens = tokenize(vocab, prompt);
  if (!tokens) return tokens.error();
  const auto n_prompt = static_cast<std::uint64_t>(tokens->size());
  // Prompt and output must fit together: with 4096 positions and max 200, a prompt of 3896 tokens
  // passes and one of 3897 is refused.
  const auto n_ctx = static_cast<std::uint64_t>(llama_n_ctx(ctx));
  // In 64 bits, so that no max_tokens can wrap the sum round.
  if (n_prompt + max > n_ctx)
    return LocalAiError::prompt_too_long(n_prompt,
                                         static_cast<std::int64_t>(n_ctx) - static_cast<std::int64_t>(max));

  // llama.cpp takes at most its batch size in one decode call, while the budget admits prompts up to the
  // context size: longer prompts go in slices.
  const auto n_batch = std::max<std::uint32_t>(1, llama_n_batch(ctx));
  const auto n_tokens = static_cast<std::uint32_t>(n_prompt);
  // Room for the largest slice, and at least the one token each generation step adds.
  Batch batch(static_cast<std::int32_t>(std::clamp<std::uint32_t>(n_tokens, 1, n_batch)));
  if (n_tokens == 0) return LocalAiError::decode("prompt decode: " + decode_error_reason(-1));
  const auto started = Clock::now();
  // With 1200 tokens and a batch of 512 the slices start at 0, 512 and 1024, and only token 1199
  // asks for logits.
  for (std::uint32_t start = 0; start < n_tokens; start += n_batch) {
    const std::uint32_t end = std::min(n_tokens, start + n_batch);
    batch.clear();
    for (std::uint32_t i = start; i < end; ++i)
      batch.add((*tokens)[i], static_cast<llama_pos>(i), i + 1 == n_tokens);
    if (const int rc = llama_decode(ctx, batch.get()); rc != 0)
      return LocalAiError::decode("prompt decode: " + decode_error_reason(rc));
  }
  if (stats) {
    llama_synchronize(ctx);  // as llama-bench times it
    stats->prompt_tokens = n_tokens;
    stats->threads = llama_n_threads(ctx);
    stats->prompt_seconds = seconds_since(started);
  }

  const auto generating = Clock::now();
  TokenSampler sampler(
      llama_vocab_n_tokens(vocab),
      SamplingSettings{options.repeat_penalty.value_or(GenerateOptions::kDefaultRepeatPenalty),
                       options.top_p.value_or(GenerateOptions::kDefaultTopP),
                       options.temperature.value_or(GenerateOptions::kDefaultTemperature),
                       options.seed.value_or(GenerateOptions::kDefaultSeed)});
  std::string text;
  Utf8StreamDecoder utf8;
  const std::uint64_t limit = n_prompt + max;
  std::uint32_t generated = 0;
  // n_cur is the position the sampled token will take. After 10 prompt tokens with max 3 it runs
  // through 10, 11 and 12: three tokens sampled, two decoded.
  for (std::uint64_t n_cur = n_prompt; n_cur < limit; ++n_cur) {
    // Index -1 is the last output of the latest decode.
    const float* logits = llama_get_logits_ith(ctx, -1);
    if (!logits) return LocalAiError::decode("no logits for the last token");
    const llama_token token = sampler.sample(logits);
    sampler.accept(token);
    ++generated;
    // The end token is counted in generated but adds no text.
    if (llama_vocab_is_eog(vocab, token)) break;
    if (auto piece = token_piece(vocab, token)) {
      utf8.push(*piece, text);
    } else {
      spdlog::warn("[local_ai] token_to_str failed for {}: {}", token, piece.error().detail);
    }
    if (n_cur + 1 == limit) break;  // the last token's decode would feed nothing
    batch.clear();
    batch.add(token, static_cast<llama_pos>(n_cur), true);
    if (const int rc = llama_decode(ctx, batch.get()); rc != 0)
      return LocalAiError::decode("gen decode: " + decode_error_reason(rc));
  }
  if (utf8.pending() > 0)
    spdlog::debug("[local_ai] dropped {} bytes of an unfinished character at the end of the output",
                  utf8.pending());
  if (stats) {
    stats->generated_tokens = generated;
    stats->generate_seconds = seconds_since(generating);
  }
  return text;
}

}  // namespace tressival::local_ai
