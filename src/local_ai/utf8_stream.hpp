#pragma once

#include <string>
#include <string_view>

namespace tressival::local_ai {

// Decodes one UTF-8 byte stream that arrives in pieces (one piece per generated token). Complete
// characters pass through; a character split across pieces is held until its last byte arrives; a
// malformed byte sequence becomes U+FFFD, one per maximal invalid subpart.
class Utf8StreamDecoder {
 public:
  // Appends the text completed by `bytes` to `out`.
  void push(std::string_view bytes, std::string& out);
  // The bytes of an unfinished character held back at the end; finishing drops them, so a stream cut in
  // the middle of a character never yields invalid text.
  std::size_t pending() const { return m_pending.size(); }

 private:
  std::string m_pending;
};

}  // namespace tressival::local_ai
