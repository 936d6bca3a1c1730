#include "local_ai/sentence_removal.hpp"

#include <array>
#include <bitset>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "support/pattern_gate.hpp"
#include "support/unicode.hpp"

namespace tressival::local_ai {
namespace {

// A pattern "<flags>[^stops]*REST": every match of it holds a match of REST, and its leftmost match
// starts where the run of non-stop characters holding REST's leftmost match starts. REST has a fixed
// first word, so searching for it skips most of the text, where the whole pattern would retry its
// leading run at every position.
struct LeadingRun {
  std::bitset<256> stops;  // looked up at every byte of a run
  support::Regex rest;

  bool stops_at(char c) const { return stops.test(static_cast<unsigned char>(c)); }
};

std::optional<LeadingRun> split_leading_run(std::string_view pattern) {
  std::size_t i = 0;
  std::string_view flags;
  if (pattern.substr(0, 2) == "(?") {
    const auto close = pattern.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    for (char c : pattern.substr(2, close - 2))
      if (c < 'a' || c > 'z') return std::nullopt;
    flags = pattern.substr(0, close + 1);
    i = close + 1;
  }
  if (pattern.substr(i, 2) != "[^") return std::nullopt;
  i += 2;
  std::bitset<256> stops;
  while (i < pattern.size() && pattern[i] != ']') {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size() && pattern[i + 1] == 'n') {
      stops.set('\n');
      i += 2;
    } else if (c == '.' || c == '!' || c == '?' || c == ',' || c == ';' || c == ':') {
      stops.set(static_cast<unsigned char>(c));
      ++i;
    } else {
      return std::nullopt;
    }
  }
  if (stops.none() || pattern.substr(i, 2) != "]*") return std::nullopt;
  i += 2;
  // A possessive or lazy run, or an empty rest, keeps the plain search.
  if (i >= pattern.size() || pattern[i] == '+' || pattern[i] == '?') return std::nullopt;
  auto rest = support::Regex::compile(std::string(flags) + std::string(pattern.substr(i)));
  if (!rest) return std::nullopt;
  return LeadingRun{std::move(stops), std::move(*rest)};
}

const LeadingRun* leading_run_of(const support::Regex& sentence) {
  static std::mutex lock;
  static std::map<std::string, std::optional<LeadingRun>, std::less<>> known;
  std::lock_guard guard(lock);
  auto it = known.find(sentence.pattern());
  if (it == known.end()) it = known.emplace(sentence.pattern(), split_leading_run(sentence.pattern())).first;
  return it->second ? &*it->second : nullptr;
}

std::string separator_for(const support::RegexMatch& m) {
  const std::string_view subject = m.subject();
  const std::string_view before = subject.substr(0, m.start());
  const std::string_view after = subject.substr(m.end());
  const bool text_before = !before.empty() && support::trim_end(before).size() == before.size();
  const bool text_after = !after.empty() && support::trim_start(after).size() == after.size();
  if (!text_before || !text_after) return std::string();
  const std::string_view match = m.str();
  const std::string_view tail = match.substr(support::trim_end(match).size());
  const auto nl = tail.find('\n');
  return nl == std::string_view::npos ? std::string(" ") : std::string(tail.substr(nl));
}

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where the whole pattern's match from `start` ends, given the rest's leftmost match `hit` in the run of
// non-stop characters that opens at `start`. The leading run is greedy, so the whole match holds the
// rest's match that starts furthest into the run: at `hit`, or further on where one of the rest's anchors
// allows. Retrying the rest at every place of the run, as the whole pattern does when it backs off, cost
// more than finding the sentence. None when the anchors tell nothing.
std::optional<std::size_t> sentence_end(std::string_view text, const LeadingRun& run,
                                        support::MatchStarts& starts, const support::RegexMatch& hit,
                                        std::vector<support::StartWindow>& windows) {
  const support::TextGrams& grams = starts.grams();
  const auto next_char = [&](std::size_t at) {
    for (++at; at < text.size() && is_continuation(text[at]);) ++at;
    return at;
  };
  std::size_t run_end = hit.start();
  while (run_end < text.size() && !run.stops_at(text[run_end])) ++run_end;
  windows.clear();
  for (std::size_t pos = next_char(hit.start()); pos <= run_end;) {
    const auto window = starts.next_window(pos);
    if (!window || window->start > run_end) break;
    if (window->last == std::string_view::npos) return std::nullopt;
    windows.push_back({window->start, std::min(window->last, run_end)});
    pos = window->last + 1;
  }
  // The last window that holds a start holds the furthest; in it, the last of its starts.
  for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
    std::optional<std::size_t> end;
    for (auto m = run.rest.find_starting_by(text, w->start, w->last, &grams); m;
         m = run.rest.find_starting_by(text, next_char(m->start()), w->last, &grams))
      end = m->end();
    if (end) return end;
  }
  return hit.end();
}

// The same matches as the plain search, found through the rest; none when one would be empty, where
// the plain search's skipping rules take over.
std::optional<support::Rewrite> remove_with_leading_run(std::string_view text, const support::Regex& sentence,
                                                        const LeadingRun& run,
                                                        const support::TextGrams& grams) {
  support::Rewrite rewrite;
  std::string& out = rewrite.text;
  std::size_t copied = 0;
  std::size_t pos = 0;
  // Where the rest's anchors stand serves every search of this text, and the end of every sentence.
  std::optional<support::MatchStarts> starts;
  if (run.rest.anchors()) starts.emplace(*run.rest.anchors(), grams);
  std::vector<support::StartWindow> windows;  // each sentence's, kept for the next
  while (pos <= text.size()) {
    const auto hit = starts ? run.rest.find(text, pos, *starts) : run.rest.find(text, pos, &grams);
    if (!hit) break;
    std::size_t start = hit->start();
    while (start > pos && !run.stops_at(text[start - 1])) --start;
    std::optional<support::RegexMatch> m;
    const auto end = starts ? sentence_end(text, run, *starts, *hit, windows) : std::nullopt;
    if (end) {
      const std::array<std::size_t, 2> whole{start, *end};
      m.emplace(text, whole);
    } else {
      m = sentence.find(text, start, &grams);
    }
    if (!m || m->start() != start || m->start() == m->end()) return std::nullopt;
    out.append(text.substr(copied, m->start() - copied));
    const std::string separator = separator_for(*m);
    support::record_edit(rewrite.edits, m->start(), m->str(), separator);
    out += separator;
    copied = pos = m->end();
  }
  if (copied == 0 && out.empty()) return support::Rewrite{std::string(text), {}};
  out.append(text.substr(copied));
  return rewrite;
}

support::Rewrite remove_with(std::string_view text, const support::Regex& sentence, const LeadingRun* run,
                             const support::TextGrams& grams) {
  if (run)
    if (auto out = remove_with_leading_run(text, sentence, *run, grams)) return std::move(*out);
  return sentence.rewrite_all_with(text, separator_for, &grams);
}

}  // namespace

std::string remove_sentences(std::string_view text, const support::Regex& sentence) {
  return remove_with(text, sentence, leading_run_of(sentence), *support::grams_of(text)).text;
}

struct SentenceTable::Entry {
  const support::Regex* sentence;
  std::optional<LeadingRun> run;
};

SentenceTable::SentenceTable(std::span<const support::Regex> patterns) {
  m_entries.reserve(patterns.size());
  for (const auto& p : patterns) m_entries.push_back(Entry{&p, split_leading_run(p.pattern())});
}

SentenceTable::~SentenceTable() = default;

std::string SentenceTable::remove_all(std::string_view text) const {
  support::GatedText t{std::string(text)};
  for (const auto& e : m_entries) {
    if (!t.may_match(*e.sentence)) continue;
    t.update(remove_with(t.text(), *e.sentence, e.run ? &*e.run : nullptr, t.grams()));
  }
  return std::move(t).take();
}

}  // namespace tressival::local_ai
