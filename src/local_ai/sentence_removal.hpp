#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/regex.hpp"

namespace tressival::local_ai {

// Removes every match of a whole-sentence pattern. A sentence pattern takes the space after the previous
// sentence's mark with it, so a match between two sentences leaves one separator behind (the line break it
// took, else a space): plain removal glued its neighbours together ("Great home.Call now.").
std::string remove_sentences(std::string_view text, const support::Regex& sentence);

// A fixed table of sentence patterns, each with what its removal needs, prepared once. The patterns must
// outlive it.
class SentenceTable {
 public:
  explicit SentenceTable(std::span<const support::Regex> patterns);
  ~SentenceTable();
  SentenceTable(const SentenceTable&) = delete;
  SentenceTable& operator=(const SentenceTable&) = delete;

  // remove_sentences with each pattern in turn; a pattern whose literals the text cannot hold is not
  // run, as it would find nothing.
  std::string remove_all(std::string_view text) const;

 private:
  struct Entry;
  std::vector<Entry> m_entries;
};

}  // namespace tressival::local_ai
