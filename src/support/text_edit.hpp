#pragma once

// What a pass changed in a text. A pass that rewrites a text at a few places hands these to the text's
// grams (see pattern_gate.hpp), which are brought up to date there instead of found again by comparing
// the texts: two rewrites far apart made that comparison see one span as long as the text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tressival::support {

// [at, at + removed) of the text before became `inserted` bytes.
struct TextEdit {
  std::size_t at = 0;
  std::size_t removed = 0;
  std::size_t inserted = 0;
};

// Records that `before`, at `at` of the text before, became `after`: bytes put back as they were are no
// edit.
inline void record_edit(std::vector<TextEdit>& edits, std::size_t at, std::string_view before,
                        std::string_view after) {
  if (after != before) edits.push_back({at, before.size(), after.size()});
}

// A rewritten text and its edits, left to right, none overlapping another; no edit when the text is as
// it was.
struct Rewrite {
  std::string text;
  std::vector<TextEdit> edits;
};

}  // namespace tressival::support
