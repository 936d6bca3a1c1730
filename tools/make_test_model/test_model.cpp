#include "test_model.hpp"

#include <ggml.h>
#include <gguf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <unistd.h>

namespace tressival::tools {
namespace fs = std::filesystem;

namespace {

struct Shape {
  std::uint32_t n_embd, n_layer, n_head, n_head_kv, n_ff;
};
constexpr Shape kTiny{64, 2, 4, 2, 128};
// The proportions of a small chat model of about half a billion parameters; every row length is a multiple
// of 256, as Q4_K needs.
constexpr Shape kBench{1024, 24, 16, 2, 4864};
// The output bias of the bench model's tokens that are never drawn: far below any logit of its random
// weights (tens of units), so their probability is exactly zero.
constexpr float kBenchFloor = -1000.0f;
constexpr std::int32_t kNormalTokenType = 1;  // llama.cpp's LLAMA_TOKEN_TYPE_NORMAL in the vocabulary file

struct GgufFree {
  void operator()(gguf_context* c) const { gguf_free(c); }
};
struct GgmlFree {
  void operator()(ggml_context* c) const { ggml_free(c); }
};
using GgufPtr = std::unique_ptr<gguf_context, GgufFree>;
using GgmlPtr = std::unique_ptr<ggml_context, GgmlFree>;

// GPT-2's byte-level alphabet: every byte has a printable stand-in in the vocabulary's token texts.
std::string byte_level_text(std::string_view bytes) {
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    std::vector<bool> direct(256, false);
    for (int b = '!'; b <= '~'; ++b) direct[b] = true;
    for (int b = 0xA1; b <= 0xAC; ++b) direct[b] = true;
    for (int b = 0xAE; b <= 0xFF; ++b) direct[b] = true;
    char32_t next = 256;
    for (int b = 0; b < 256; ++b) t[b] = direct[b] ? static_cast<char32_t>(b) : next++;
    return t;
  }();
  std::string out;
  for (unsigned char b : bytes) {
    const char32_t c = table[b];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

struct Vocab {
  GgufPtr meta;
  std::uint32_t n_tokens = 0;
  std::unordered_map<std::string, std::int32_t> ids;

  Result<std::int32_t> token(std::string_view text, bool byte_level = true) const {
    const std::string key = byte_level ? byte_level_text(text) : std::string(text);
    auto it = ids.find(key);
    if (it == ids.end()) return err("the vocabulary has no token for \"" + key + "\"");
    return it->second;
  }
};

Result<Vocab> read_vocab(const fs::path& path) {
  gguf_init_params params{true, nullptr};
  Vocab v;
  v.meta.reset(gguf_init_from_file(path.c_str(), params));
  if (!v.meta) return err("cannot read the vocabulary file " + path.string());
  const auto key = gguf_find_key(v.meta.get(), "tokenizer.ggml.tokens");
  if (key < 0) return err("no tokenizer.ggml.tokens in " + path.string());
  v.n_tokens = static_cast<std::uint32_t>(gguf_get_arr_n(v.meta.get(), key));
  for (std::uint32_t i = 0; i < v.n_tokens; ++i)
    v.ids.emplace(gguf_get_arr_str(v.meta.get(), key, i), static_cast<std::int32_t>(i));
  return v;
}

// Every token that is not plain text (the vocabulary's control and user-defined tokens) and every text
// token that looks like a tag: llama.cpp also ends on some of those by their text, such as "</s>".
Result<std::vector<std::int32_t>> bench_unsampled_tokens(const Vocab& vocab) {
  const auto key = gguf_find_key(vocab.meta.get(), "tokenizer.ggml.token_type");
  if (key < 0 || gguf_get_arr_type(vocab.meta.get(), key) != GGUF_TYPE_INT32 ||
      gguf_get_arr_n(vocab.meta.get(), key) != vocab.n_tokens)
    return err("the vocabulary has no token types");
  const auto* types = static_cast<const std::int32_t*>(gguf_get_arr_data(vocab.meta.get(), key));
  std::vector<std::int32_t> out;
  const auto texts = gguf_find_key(vocab.meta.get(), "tokenizer.ggml.tokens");
  for (std::uint32_t i = 0; i < vocab.n_tokens; ++i) {
    const std::string_view text = gguf_get_arr_str(vocab.meta.get(), texts, i);
    const bool tag = text.size() > 2 && text.front() == '<' && text.back() == '>';
    if (types[i] != kNormalTokenType || tag) out.push_back(static_cast<std::int32_t>(i));
  }
  return out;
}

// splitmix64: fast, and the same numbers on every machine.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [-a, a).
  float uniform(float a) { return (static_cast<float>(next() >> 40) / 16777216.0f * 2.0f - 1.0f) * a; }
};

// One tensor of the model: its shape, type and bytes.
struct Tensor {
  std::string name;
  std::vector<std::int64_t> ne;
  ggml_type type;
  std::vector<std::uint8_t> data;
};

std::int64_t elements(const std::vector<std::int64_t>& ne) {
  std::int64_t n = 1;
  for (auto d : ne) n *= d;
  return n;
}

// Values made by `fill(row, values)` row by row, stored as `type` (quantised in parallel).
template <class Fill>
Tensor make_tensor(std::string name, std::vector<std::int64_t> ne, ggml_type type, Fill fill) {
  Tensor t{std::move(name), std::move(ne), type, {}};
  const std::int64_t n_per_row = t.ne[0];
  const std::int64_t rows = elements(t.ne) / n_per_row;
  const std::size_t row_bytes = ggml_row_size(type, n_per_row);
  t.data.resize(row_bytes * static_cast<std::size_t>(rows));
  const unsigned workers = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8);
  const std::int64_t per = (rows + workers - 1) / workers;
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    const std::int64_t begin = w * per, end = std::min(rows, begin + per);
    if (begin >= end) break;
    threads.emplace_back([&, begin, end] {
      std::vector<float> values(static_cast<std::size_t>(n_per_row));
      for (std::int64_t r = begin; r < end; ++r) {
        fill(r, values);
        std::uint8_t* dst = t.data.data() + row_bytes * static_cast<std::size_t>(r);
        if (type == GGML_TYPE_F32) {
          std::memcpy(dst, values.data(), row_bytes);
        } else if (type == GGML_TYPE_F16) {
          ggml_fp32_to_fp16_row(values.data(), reinterpret_cast<ggml_fp16_t*>(dst), n_per_row);
        } else {
          ggml_quantize_chunk(type, values.data(), dst, 0, 1, n_per_row, nullptr);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  return t;
}

Tensor constant(std::string name, std::vector<std::int64_t> ne, float value) {
  return make_tensor(std::move(name), std::move(ne), GGML_TYPE_F32,
                     [value](std::int64_t, std::vector<float>& v) { std::fill(v.begin(), v.end(), value); });
}

Tensor random_tensor(std::string name, std::vector<std::int64_t> ne, ggml_type type, float scale,
                     std::uint64_t seed) {
  return make_tensor(std::move(name), std::move(ne), type,
                     [scale, seed](std::int64_t row, std::vector<float>& v) {
                       Random rng{seed * 0x100000001B3ull + static_cast<std::uint64_t>(row)};
                       for (auto& x : v) x = rng.uniform(scale);
                     });
}

std::uint64_t name_seed(std::string_view name, std::uint32_t seed) {
  std::uint64_t h = 1469598103934665603ull ^ seed;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The scripted models: every layer adds nothing, so the last hidden state is the current token's own
// embedding. Chain tokens get one-hot embeddings, and the output row of each chain token's successor reads
// that dimension; every other token has a zero embedding and so gets only the output bias.
struct Script {
  std::vector<std::int32_t> chain;   // chain[i] is followed by chain[i + 1]
  std::int32_t after_last = -1;      // follows the last chain token
  std::int32_t default_next = -1;    // follows any other token
  std::vector<std::int32_t> ranked;  // Penalty: output biases falling from 100 in steps of 1
};

Result<Script> script_for(TestModelVariant v, const Vocab& vocab) {
  Script s;
  if (v == TestModelVariant::Repeat || v == TestModelVariant::Sparse) {
    TV_TRY(s.default_next, vocab.token(kRepeatWord));
    return s;
  }
  if (v == TestModelVariant::Penalty) {
    for (char c : kPenaltyAlphabet) {
      TV_TRY(auto id, vocab.token(std::string_view(&c, 1)));
      s.ranked.push_back(id);
    }
    return s;
  }
  TV_TRY(auto end, vocab.token("<|im_end|>", false));
  if (v == TestModelVariant::Eog) {
    s.default_next = end;
    return s;
  }
  for (std::string_view piece :
       {std::string_view(" Hi"), std::string_view("\xF0"), std::string_view("\x9F"), std::string_view("\x98"),
        std::string_view("\x80"), std::string_view(" there"), std::string_view("\xE2"),
        std::string_view("\x82")}) {
    TV_TRY(auto id, vocab.token(piece));
    s.chain.push_back(id);
  }
  s.default_next = s.chain.front();
  s.after_last = end;
  return s;
}

void set_hparams(gguf_context* ctx, const Shape& s, std::string_view name) {
  gguf_set_val_str(ctx, "general.architecture", "qwen2");
  gguf_set_val_str(ctx, "general.name", std::string(name).c_str());
  gguf_set_val_u32(ctx, "qwen2.context_length", 32768);
  gguf_set_val_u32(ctx, "qwen2.embedding_length", s.n_embd);
  gguf_set_val_u32(ctx, "qwen2.block_count", s.n_layer);
  gguf_set_val_u32(ctx, "qwen2.feed_forward_length", s.n_ff);
  gguf_set_val_u32(ctx, "qwen2.attention.head_count", s.n_head);
  gguf_set_val_u32(ctx, "qwen2.attention.head_count_kv", s.n_head_kv);
  gguf_set_val_f32(ctx, "qwen2.attention.layer_norm_rms_epsilon", 1e-6f);
  gguf_set_val_f32(ctx, "qwen2.rope.freq_base", 1000000.0f);
}

std::vector<Tensor> layer_tensors(const Shape& s, bool zero, ggml_type type, std::uint32_t seed) {
  std::vector<Tensor> out;
  const std::int64_t e = s.n_embd, kv = s.n_embd / s.n_head * s.n_head_kv, ff = s.n_ff;
  for (std::uint32_t i = 0; i < s.n_layer; ++i) {
    const std::string p = "blk." + std::to_string(i) + ".";
    auto weight = [&](std::string n, std::vector<std::int64_t> ne) {
      const float scale = zero ? 0.0f : 1.0f / std::sqrt(static_cast<float>(ne[0]));
      return random_tensor(p + n, std::move(ne), type, scale, name_seed(p + n, seed));
    };
    out.push_back(constant(p + "attn_norm.weight", {e}, 1.0f));
    out.push_back(weight("attn_q.weight", {e, e}));
    out.push_back(weight("attn_k.weight", {e, kv}));
    out.push_back(weight("attn_v.weight", {e, kv}));
    out.push_back(weight("attn_output.weight", {e, e}));
    out.push_back(constant(p + "ffn_norm.weight", {e}, 1.0f));
    out.push_back(weight("ffn_gate.weight", {e, ff}));
    out.push_back(weight("ffn_down.weight", {ff, e}));
    out.push_back(weight("ffn_up.weight", {e, ff}));
  }
  return out;
}

Result<std::vector<Tensor>> model_tensors(TestModelVariant v, const Vocab& vocab, std::uint32_t seed) {
  const std::int64_t n_vocab = vocab.n_tokens;
  std::vector<Tensor> out;
  if (v == TestModelVariant::Bench) {
    const Shape& s = kBench;
    // Tied embeddings, as such models have: the output layer reads the token embedding matrix.
    out.push_back(random_tensor("token_embd.weight", {s.n_embd, n_vocab}, GGML_TYPE_Q4_K, 1.0f,
                                name_seed("token_embd", seed)));
    out.push_back(constant("output_norm.weight", {s.n_embd}, 1.0f));
    // Random weights would end a generation whenever an end token happens to win; the benchmark times a
    // fixed number of tokens, so no special token can ever be drawn.
    TV_TRY(auto never, bench_unsampled_tokens(vocab));
    out.push_back(
        make_tensor("output.bias", {n_vocab}, GGML_TYPE_F32, [&](std::int64_t, std::vector<float>& vals) {
          std::fill(vals.begin(), vals.end(), 0.0f);
          for (auto id : never) vals[static_cast<std::size_t>(id)] = kBenchFloor;
        }));
    for (auto& t : layer_tensors(s, false, GGML_TYPE_Q4_K, seed)) out.push_back(std::move(t));
    return out;
  }
  const Shape& s = kTiny;
  const std::int64_t e = s.n_embd;
  if (v == TestModelVariant::Random || v == TestModelVariant::Truncated) {
    out.push_back(
        random_tensor("token_embd.weight", {e, n_vocab}, GGML_TYPE_F16, 1.0f, name_seed("embd", seed)));
    out.push_back(constant("output_norm.weight", {e}, 1.0f));
    // Logits of a few units: a spread-out but not flat distribution.
    out.push_back(
        random_tensor("output.weight", {e, n_vocab}, GGML_TYPE_F16, 0.4f, name_seed("output", seed)));
    for (auto& t : layer_tensors(s, false, GGML_TYPE_F32, seed)) out.push_back(std::move(t));
    return out;
  }
  TV_TRY(Script script, script_for(v, vocab));
  if (script.chain.size() > static_cast<std::size_t>(e))
    return err("the script is longer than the model is wide");
  std::unordered_map<std::int32_t, std::int64_t> dim_of;  // chain token -> its embedding dimension
  std::unordered_map<std::int32_t, std::int64_t> reads;   // successor token -> the dimension that selects it
  for (std::size_t i = 0; i < script.chain.size(); ++i) {
    dim_of[script.chain[i]] = static_cast<std::int64_t>(i);
    const std::int32_t next = i + 1 < script.chain.size() ? script.chain[i + 1] : script.after_last;
    reads[next] = static_cast<std::int64_t>(i);
  }
  out.push_back(make_tensor("token_embd.weight", {e, n_vocab}, GGML_TYPE_F16,
                            [&](std::int64_t row, std::vector<float>& vals) {
                              std::fill(vals.begin(), vals.end(), 0.0f);
                              if (auto it = dim_of.find(static_cast<std::int32_t>(row)); it != dim_of.end())
                                vals[static_cast<std::size_t>(it->second)] = 1.0f;
                            }));
  out.push_back(constant("output_norm.weight", {e}, 1.0f));
  // A one-hot embedding is normalised to 8 (sqrt of the width): its successor's logit is 80, far above
  // the default token's bias of 20 and every other logit of 0.
  out.push_back(make_tensor("output.weight", {e, n_vocab}, GGML_TYPE_F16,
                            [&](std::int64_t row, std::vector<float>& vals) {
                              std::fill(vals.begin(), vals.end(), 0.0f);
                              if (auto it = reads.find(static_cast<std::int32_t>(row)); it != reads.end())
                                vals[static_cast<std::size_t>(it->second)] = 10.0f;
                            }));
  out.push_back(
      make_tensor("output.bias", {n_vocab}, GGML_TYPE_F32, [&](std::int64_t, std::vector<float>& vals) {
        std::fill(vals.begin(), vals.end(), 0.0f);
        if (script.default_next >= 0) vals[static_cast<std::size_t>(script.default_next)] = 20.0f;
        for (std::size_t i = 0; i < script.ranked.size(); ++i)
          vals[static_cast<std::size_t>(script.ranked[i])] = 100.0f - static_cast<float>(i);
      }));
  for (auto& t : layer_tensors(s, true, GGML_TYPE_F32, seed)) out.push_back(std::move(t));
  return out;
}

Result<void> write_gguf(const fs::path& out, const Vocab& vocab, const Shape& shape, std::string_view name,
                        std::vector<Tensor>& tensors) {
  GgufPtr ctx(gguf_init_empty());
  gguf_set_kv(ctx.get(), vocab.meta.get());
  set_hparams(ctx.get(), shape, name);
  ggml_init_params params{ggml_tensor_overhead() * (tensors.size() + 1), nullptr, true};
  GgmlPtr meta(ggml_init(params));
  for (auto& t : tensors) {
    ggml_tensor* g = nullptr;
    if (t.ne.size() == 1) {
      g = ggml_new_tensor_1d(meta.get(), t.type, t.ne[0]);
    } else {
      g = ggml_new_tensor_2d(meta.get(), t.type, t.ne[0], t.ne[1]);
    }
    ggml_set_name(g, t.name.c_str());
    gguf_add_tensor(ctx.get(), g);
    gguf_set_tensor_data(ctx.get(), t.name.c_str(), t.data.data());
  }
  // Written beside the target and renamed, so that no reader ever sees half a model.
  const fs::path tmp = out.string() + ".tmp" + std::to_string(::getpid());
  if (!gguf_write_to_file(ctx.get(), tmp.c_str(), false)) return err("cannot write " + tmp.string());
  std::error_code ec;
  fs::rename(tmp, out, ec);
  if (ec) return err("cannot move " + tmp.string() + " into place: " + ec.message());
  return {};
}

}  // namespace

std::optional<TestModelVariant> parse_test_model_variant(std::string_view name) {
  if (name == "random") return TestModelVariant::Random;
  if (name == "repeat") return TestModelVariant::Repeat;
  if (name == "eog") return TestModelVariant::Eog;
  if (name == "script") return TestModelVariant::Script;
  if (name == "penalty") return TestModelVariant::Penalty;
  if (name == "truncated") return TestModelVariant::Truncated;
  if (name == "sparse") return TestModelVariant::Sparse;
  if (name == "bench") return TestModelVariant::Bench;
  return std::nullopt;
}

fs::path default_vocab_path() {
  return TRESSIVAL_LLAMA_VOCAB;
}

Result<std::vector<std::int32_t>> bench_unsampled_tokens(const fs::path& vocab_path) {
  TV_TRY(Vocab vocab, read_vocab(vocab_path));
  return bench_unsampled_tokens(vocab);
}

Result<void> write_test_model(const fs::path& out, TestModelVariant variant, const fs::path& vocab_path,
                              std::uint32_t seed) {
  TV_TRY(Vocab vocab, read_vocab(vocab_path));
  TV_TRY(auto tensors, model_tensors(variant, vocab, seed));
  const Shape& shape = variant == TestModelVariant::Bench ? kBench : kTiny;
  TV_CHECK(write_gguf(out, vocab, shape, "tressival test model", tensors));
  std::error_code ec;
  if (variant == TestModelVariant::Truncated) {
    fs::resize_file(out, fs::file_size(out) / 2, ec);
  } else if (variant == TestModelVariant::Sparse) {
    // Growing a file with resize leaves a hole: no blocks are written.
    fs::resize_file(out, kSparseBytes, ec);
  }
  if (ec) return err("cannot resize " + out.string() + ": " + ec.message());
  return {};
}

}  // namespace tressival::tools
