// Evidence file names: what is refused, and what a kept name becomes.

#include <gtest/gtest.h>

#include "commands/cross_brokerage_permissions.hpp"

using namespace tressival::commands;

TEST(EvidenceFilename, CleaningAndRefusals) {
  struct Case {
    const char* what;
    std::string name;
    // One field serves both outcomes, and ok says which one it holds.
    std::string result;  // the stored name, or the error text
    bool ok;
  };
  // Parentheses give 300 letters; the name passes uncut because no length limit applies at this
  // step.
  const std::string long_name(300, 'a');
  // Separators and ".." refuse a name outright, while other unsuitable characters are dropped. The
  // dots have to be judged after dropping too: ".é." holds no ".." until the é goes, and "a.(.b"
  // becomes "a..b". Error texts quote the name as it came, not as cleaned. The NUL case passes its
  // length of 3, since a plain literal would end at the NUL.
  std::vector<Case> cases = {
      {"plain", "letter.txt", "letter.txt", true},
      {"spaces and brackets dropped", "my file (1).txt", "myfile1.txt", true},
      {"accented letters dropped", "résumé.pdf", "rsum.pdf", true},
      {"kept punctuation", "a-b_c.d", "a-b_c.d", true},
      {"dotfile", ".hidden", ".hidden", true},
      {"reserved device name is an ordinary file here", "CON", "CON", true},
      {"long name is kept whole; the file system judges it", long_name, long_name, true},
      {"empty", "", "Filename cannot be empty", false},
      {"leading traversal", "../secret.txt", "Invalid filename '../secret.txt' (path traversal attempt)",
       false},
      {"backslash", "a\\b.txt", "Invalid filename 'a\\b.txt' (path traversal attempt)", false},
      {"slash", "dir/x.txt", "Invalid filename 'dir/x.txt' (path traversal attempt)", false},
      {"two dots inside a word", "a..b", "Invalid filename 'a..b' (path traversal attempt)", false},
      {"bare ..", "..", "Invalid filename '..' (path traversal attempt)", false},
      {"becomes .. after cleaning", ".é.", "Invalid filename '.é.' (path traversal attempt)", false},
      {"becomes .. with spaces", ". .", "Invalid filename '. .' (path traversal attempt)", false},
      {"becomes . after cleaning", "é.", "Invalid filename 'é.' (path traversal attempt)", false},
      {"bare .", ".", "Invalid filename '.' (path traversal attempt)", false},
      {"two dots appear after cleaning", "a.(.b", "Invalid filename 'a.(.b' (path traversal attempt)", false},
      {"dots apart stay apart", "a.(x).b", "a.x.b", true},
      {"only asterisks", "***", "Filename '***' has no safe characters", false},
      {"only spaces", "   ", "Filename '   ' has no safe characters", false},
      {"NUL byte dropped", std::string("a\0b", 3), "ab", true},
  };
  for (const auto& c : cases) {
    auto r = sanitize_evidence_filename(c.name);
    // A wrong outcome ends the test here, before a stored name is compared with an error text.
    ASSERT_EQ(r.ok(), c.ok) << c.what;
    EXPECT_EQ(r.ok() ? *r : r.error(), c.result) << c.what;
  }
}
