#include "local_ai/token_sampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tressival::local_ai {
namespace {

// llama.cpp sorts the top of the vocabulary in 128 buckets of the logit over [-10, 10]; the order it gives
// tokens of equal logits follows from which bucket each token lands in, so the bucketing is the same here,
// expression for expression.
constexpr int kBuckets = 128;
constexpr float kBucketLow = -10.0f;
constexpr float kBucketHigh = 10.0f;
constexpr float kBucketScale = kBuckets / (kBucketHigh - kBucketLow);
constexpr float kBucketInter = -kBucketLow * kBucketScale;

// llama.cpp sorts only this many of a large vocabulary first, and all of it when top-p needs more.
constexpr std::size_t kFirstSort = 256;
constexpr std::size_t kSmallVocab = 1024;
constexpr std::size_t kSortInPlace = 128;

constexpr float kInf = std::numeric_limits<float>::infinity();

// The head pass looks at the tokens within this many logit units of the largest (below that a token's
// share is under 1e-8 of the top one's), and gives way to the bucket sort past this many of them.
constexpr float kHeadSpan = 18.0f;
constexpr std::size_t kHeadMax = 1024;

bool by_logit(const llama_token_data& a, const llama_token_data& b) {
  return a.logit > b.logit;
}

std::uint8_t bucket_of(float logit) {
  const int ib = int(kBucketScale * logit + kBucketInter);
  return static_cast<std::uint8_t>(std::max(0, std::min(kBuckets - 1, ib)));
}

std::uint32_t rng_seed(std::uint32_t seed) {
  if (seed != LLAMA_DEFAULT_SEED) return seed;
  std::random_device rd;
  return rd();
}

// The largest logit, as a left-to-right std::max finds it: a NaN never wins unless it comes first. Eight
// running maxima give the same value (up to the sign of a zero, which no later step can tell apart).
float max_logit(const float* l, std::size_t n) {
  std::size_t i = 1;
  float acc[8];
#if defined(__SSE2__)
  // maxps(x, acc) keeps acc unless x is greater: std::max(acc, x), NaNs and zeros alike.
  __m128 low = _mm_set1_ps(l[0]), high = low;
  for (; i + 8 <= n; i += 8) {
    low = _mm_max_ps(_mm_loadu_ps(l + i), low);
    high = _mm_max_ps(_mm_loadu_ps(l + i + 4), high);
  }
  _mm_storeu_ps(acc, low);
  _mm_storeu_ps(acc + 4, high);
#else
  std::fill(std::begin(acc), std::end(acc), l[0]);
  for (; i + 8 <= n; i += 8)
    for (int k = 0; k < 8; ++k) acc[k] = std::max(acc[k], l[i + k]);
#endif
  float m = acc[0];
  for (int k = 1; k < 8; ++k) m = std::max(m, acc[k]);
  for (; i < n; ++i) m = std::max(m, l[i]);
  return m;
}

// Calls take(i) for each i below n that pick(i) admits, in order, until take answers false; blocks with
// nothing to pick cost one pass of comparisons that vectorises. False when take stopped it.
template <class Pick, class Take>
bool for_each_picked(std::size_t n, Pick pick, Take take) {
  constexpr std::size_t kBlock = 32;
  for (std::size_t base = 0; base < n; base += kBlock) {
    const std::size_t end = std::min(n, base + kBlock);
    bool any = false;
    for (std::size_t i = base; i < end; ++i) any |= pick(i);
    if (!any) continue;
    for (std::size_t i = base; i < end; ++i)
      if (pick(i) && !take(i)) return false;
  }
  return true;
}

// Below this expf gives exactly zero (the true value is far under half the least subnormal), and adding
// zero changes no sum: before the sum reaches the largest logit's own term, which a peaked vocabulary
// leaves at zero for most of its length, these are most of the terms.
constexpr float kExpUnderflow = -110.0f;

// A term below this cannot change `sum` when added to it: it is under half a unit in the last place. The
// bound sits a factor of two lower still, so expf's last-bit error cannot cross it.
float negligible_below(float sum) {
  if (std::isnan(sum)) return -kInf;              // every term counts
  if (!(sum >= 0x1p-100f)) return kExpUnderflow;  // tiny or zero: only the terms that are not zero
  if (std::isinf(sum)) return kInf;
  int e = 0;
  std::frexp(sum, &e);  // sum in [2^(e-1), 2^e): half an ulp is 2^(e-25)
  const double bound = (e - 26) * 0.69314718055994530942;
  float f = static_cast<float>(bound);
  if (static_cast<double>(f) > bound) f = std::nextafter(f, -kInf);
  return f;
}

// Whether any of the 16 logits from `l` adds a term to a sum that leaves out those below `skip`, or stands
// at `cut` or above: one pass of vector comparisons, with the scalar code's float arithmetic (an unordered
// difference counts, as in the scalar test).
bool block_wanted(const float* l, float max_logit, float skip, float cut) {
#if defined(__SSE2__)
  const __m128 max = _mm_set1_ps(max_logit), low = _mm_set1_ps(skip), head = _mm_set1_ps(cut);
  __m128 any = _mm_setzero_ps();
  for (int k = 0; k < 16; k += 4) {
    const __m128 v = _mm_loadu_ps(l + k);
    any = _mm_or_ps(any, _mm_or_ps(_mm_cmpnlt_ps(_mm_sub_ps(v, max), low), _mm_cmpge_ps(v, head)));
  }
  return _mm_movemask_ps(any) != 0;
#else
  bool any = false;
  for (int k = 0; k < 16; ++k) any |= !(l[k] - max_logit < skip) || l[k] >= cut;
  return any;
#endif
}

}  // namespace

TokenSampler::TokenSampler(std::int32_t n_vocab, const SamplingSettings& settings)
    : m_n_vocab(n_vocab),
      m_settings(settings),
      m_rng(rng_seed(settings.seed)),
      m_logits(static_cast<std::size_t>(n_vocab)),
      m_bucket(static_cast<std::size_t>(n_vocab)) {}

void TokenSampler::accept(llama_token token) {
  remember(token);
  remember(token);
}

void TokenSampler::remember(llama_token token) {
  if (m_settings.repeat_penalty == 1.0f) return;  // no penalty, nothing to remember
  auto it = std::find_if(m_counts.begin(), m_counts.end(), [&](const auto& c) { return c.first == token; });
  if (it == m_counts.end()) {
    m_counts.emplace_back(token, 1);
  } else {
    ++it->second;
  }
  if (m_ring_size == kHistory) {
    const llama_token old = m_ring[m_ring_first];
    auto o = std::find_if(m_counts.begin(), m_counts.end(), [&](const auto& c) { return c.first == old; });
    if (--o->second == 0) m_counts.erase(o);
    m_ring[m_ring_first] = token;
    m_ring_first = (m_ring_first + 1) % kHistory;
  } else {
    m_ring[(m_ring_first + m_ring_size++) % kHistory] = token;
  }
}

void TokenSampler::apply_penalty() {
  const float penalty = m_settings.repeat_penalty;
  if (penalty == 1.0f) return;
  // Multiplying a negative logit keeps the penalty a penalty.
  for (const auto& [token, count] : m_counts) {
    float& l = m_logits[static_cast<std::size_t>(token)];
    if (l <= 0) {
      l *= penalty;
    } else {
      l /= penalty;
    }
  }
}

// The float sum, in vocabulary order, of expf(logit - max): the softmax's denominator, bit for bit. The
// same pass keeps, in `m_top`, the tokens within kHeadSpan of the largest logit, one past kHeadMax at
// most: the head that gather_head orders.
float TokenSampler::softmax_sum_and_head(float max_logit) {
  const float* l = m_logits.data();
  const std::size_t n = m_logits.size();
  constexpr std::size_t kBlock = 16;
  const float cut = max_logit - kHeadSpan;
  m_top.clear();
  float sum = 0.0f;
  float skip = negligible_below(sum);
  for (std::size_t base = 0; base < n; base += kBlock) {
    const std::size_t end = std::min(n, base + kBlock);
    if (end - base == kBlock && !block_wanted(l + base, max_logit, skip, cut)) continue;
    for (std::size_t i = base; i < end; ++i) {
      if (l[i] >= cut && m_top.size() <= kHeadMax) m_top.push_back({static_cast<llama_token>(i), l[i], 0.0f});
      const float d = l[i] - max_logit;
      if (d < skip) continue;
      sum += std::exp(d);
      skip = negligible_below(sum);
    }
  }
  return sum;
}

// llama.cpp's partial sort of the top `npartial` tokens: the buckets from the top down until they hold
// that many, each bucket's tokens in vocabulary order, every bucket sorted but the last, of which only
// what is still missing.
void TokenSampler::gather_top(int npartial, float max_logit, float sum) {
  int ib = kBuckets - 1;
  int nhave = 0;
  for (; ib >= 0; --ib) {
    nhave += m_histogram[static_cast<std::size_t>(ib)];
    if (nhave >= npartial) break;
  }
  m_top.resize(static_cast<std::size_t>(nhave));
  std::array<llama_token_data*, kBuckets> next{};
  llama_token_data* ptr = m_top.data();
  for (int j = kBuckets - 1; j >= ib; --j) {
    next[static_cast<std::size_t>(j)] = ptr;
    ptr += m_histogram[static_cast<std::size_t>(j)];
  }
  const float* l = m_logits.data();
  const std::uint8_t* b = m_bucket.data();
  const std::size_t n = m_logits.size();
  const auto low = static_cast<std::uint8_t>(ib);
  for_each_picked(
      n, [&](std::size_t i) { return b[i] >= low; },
      [&](std::size_t i) {
        const float p = std::exp(l[i] - max_logit);
        *next[b[i]]++ = llama_token_data{static_cast<llama_token>(i), l[i], p / sum};
        return true;
      });
  ptr = m_top.data();
  int ndone = 0;
  for (int j = kBuckets - 1; j > ib; --j) {
    const int h = m_histogram[static_cast<std::size_t>(j)];
    std::sort(ptr, ptr + h, by_logit);
    ptr += h;
    ndone += h;
  }
  std::partial_sort(ptr, ptr + (npartial - ndone), ptr + m_histogram[static_cast<std::size_t>(ib)], by_logit);
}

// The kept tokens straight from the head of the vocabulary: only the tokens near the largest logit can be
// kept, and when the kept ones and the next have distinct logits, their order is the one any sort gives,
// the chain's bucket sort included. False, with nothing decided, when ties or a flat distribution leave
// the order to the chain's own sort.
bool TokenSampler::gather_head(float max_logit, float sum) {
  if (!std::isfinite(sum) || !std::isfinite(max_logit)) return false;
  if (m_top.size() > kHeadMax) return false;
  std::sort(m_top.begin(), m_top.end(), by_logit);
  float cum = 0.0f;
  for (std::size_t i = 0; i < m_top.size(); ++i) {
    m_top[i].p = std::exp(m_top[i].logit - max_logit) / sum;
    cum += m_top[i].p;
    if (!(i == 0 || m_top[i - 1].logit > m_top[i].logit)) return false;
    if (cum >= m_settings.top_p) {
      // The next token must not tie with the last kept one; every token outside the head is below `cut`.
      if (i + 1 < m_top.size() && !(m_top[i].logit > m_top[i + 1].logit)) return false;
      m_top.resize(i + 1);
      return true;
    }
  }
  return false;
}

llama_token TokenSampler::sample(const float* logits) {
  const auto n = static_cast<std::size_t>(m_n_vocab);
  std::memcpy(m_logits.data(), logits, n * sizeof(float));
  apply_penalty();

  // Top-p keeps everything: temperature and the draw see the whole vocabulary.
  if (m_settings.top_p >= 1.0f) {
    m_top.resize(n);
    for (std::size_t i = 0; i < n; ++i) m_top[i] = {static_cast<llama_token>(i), m_logits[i], 0.0f};
    return finish(m_top, false);
  }

  const float max_l = max_logit(m_logits.data(), n);
  const float sum = softmax_sum_and_head(max_l);
  if (n > kSmallVocab && gather_head(max_l, sum)) return finish(m_top, true);
  if (n <= kSortInPlace) {
    m_top.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const float p = std::exp(m_logits[i] - max_l);
      m_top[i] = {static_cast<llama_token>(i), m_logits[i], p / sum};
    }
    std::partial_sort(m_top.begin(), m_top.end(), m_top.end(), by_logit);
  } else {
    m_histogram.fill(0);
    for (std::size_t i = 0; i < n; ++i) m_bucket[i] = bucket_of(m_logits[i]);
    for (std::size_t i = 0; i < n; ++i) ++m_histogram[m_bucket[i]];
    gather_top(static_cast<int>(n > kSmallVocab ? kFirstSort : n), max_l, sum);
  }
  const bool all_sorted = n <= kSmallVocab;

  // The smallest head of the sorted tokens whose probabilities reach top_p.
  bool resorted = all_sorted;
  float cum = 0.0f;
  std::size_t last = n;
  for (std::size_t i = 0; i < n; ++i) {
    cum += m_top[i].p;
    if (cum >= m_settings.top_p) {
      last = i + 1;
      break;
    }
    if (!resorted && i == kFirstSort - 1) {
      gather_top(static_cast<int>(n), max_l, sum);
      resorted = true;
    }
  }
  m_top.resize(last);
  return finish(m_top, true);
}

// Temperature, then the seeded draw from the softmax of what is left.
llama_token TokenSampler::finish(std::vector<llama_token_data>& kept, bool sorted) {
  const float temp = m_settings.temperature;
  if (temp <= 0.0f) {
    // Greedy: every logit but the first largest becomes -inf.
    std::size_t max_i = 0;
    float max_l = kept[0].logit;
    for (std::size_t i = 1; i < kept.size(); ++i) {
      if (kept[i].logit > max_l) {
        kept[max_i].logit = -kInf;
        max_i = i;
        max_l = kept[i].logit;
      } else {
        kept[i].logit = -kInf;
      }
    }
  } else {
    for (auto& t : kept) t.logit /= temp;
  }

  std::uniform_real_distribution<double> uniform(0.0f, 1.0f);
  if (kept.size() == 1) {
    uniform(m_rng);  // the draw is made all the same, so the seed's sequence stays in step
    return kept[0].id;
  }
  float max_l = kept[0].logit;
  if (!sorted)
    for (std::size_t i = 1; i < kept.size(); ++i) max_l = std::max(max_l, kept[i].logit);
  double sum = 0.0f;
  for (auto& t : kept) {
    t.p = std::exp(t.logit - max_l);
    sum += t.p;
  }
  const double target = sum * uniform(m_rng);
  double run = 0.0f;
  for (const auto& t : kept) {
    run += t.p;
    if (run >= target) return t.id;
  }
  return kept.back().id;
}

}  // namespace tressival::local_ai
