/*
 * Decodes minisign's text formats and checks update signatures with libsodium. Text is cut into
 * trimmed lines, and their base64 is decoded to byte strings of fixed layout. Verification then
 * goes from form to key id, to the signature over the data, and last to the one over the trusted
 * comment. The first failure returns, so success means both signatures matched the given key.
 */
#include "deskshell/plugins/minisign.hpp"

#include <sodium.h>

#include <vector>

namespace deskshell {

using tressival::err;

namespace {

bool sodium_ready() {
  // The static makes initialisation run once, even with several threads. sodium_init returns 1
  // when the library was already set up, so only negative values are failures.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  return line;
}

// Blank lines at the end are dropped so a final newline does not change the line count, but inner
// ones stay because callers go by position: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    out.push_back(trim_line(text.substr(0, nl)));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return err("libsodium could not be initialised");
  // Room for three bytes per four characters plus three spare: the 56 characters of a 42-byte key
  // get 45 bytes, cut to the real length afterwards.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can stop at a foreign character and still return 0, so the end
  // must also be compared with the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return err("not valid base64");
  out.resize(len);
  return out;
}

std::string encode_base64(std::string_view bytes) {
  (void)sodium_ready();
  // The macro's length includes the NUL that sodium_bin2base64 writes.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.empty()) return err("the public key is empty");
  std::string_view key_line = lines.size() >= 2 ? lines[1] : lines[0];
  if (lines.size() >= 2 && lines[0].rfind("untrusted comment:", 0) != 0)
    return err("the public key file does not start with an untrusted comment");
  auto raw = decode_base64(key_line);
  if (!raw) return err("the public key line is not valid base64");
  // The layout is 2 bytes of algorithm, 8 of key id and 32 of key. The copies below depend on this
  // exact size to fill both arrays.
  if (raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    return err("the public key is not a minisign Ed25519 key");
  MinisignPublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

Result<void> verify_minisign(std::string_view data, std::string_view signature_file_text,
                             const MinisignPublicKey& key) {
  if (!sodium_ready()) return err("libsodium could not be initialised");
  auto lines = lines_of(signature_file_text);
  if (lines.empty()) return err("the update signature is missing");
  if (lines.size() != 4 || lines[0].rfind("untrusted comment:", 0) != 0)
    return err("the update signature is malformed: expected the four lines of a minisign signature");
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines[2].rfind(kTrusted, 0) != 0) return err("the update signature is malformed: no trusted comment");
  auto sig = decode_base64(lines[1]);
  // 74 is 2 bytes of algorithm, 8 of key id and 64 of signature, which makes the fixed offsets
  // below valid.
  if (!sig || sig->size() != 74) return err("the update signature is malformed: bad signature line");
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return err("the update signature is malformed: bad trusted-comment signature");
  const std::string alg = sig->substr(0, 2);
  if (alg != "Ed" && alg != "ED") return err("the update signature uses an unknown algorithm");
  // Checked before any signature, so a file signed with a different key gets its own message.
  if (sig->compare(2, 8, reinterpret_cast<const char*>(key.key_id.data()), 8) != 0)
    return err("the update signature was made with another key");
  const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  int ok = -1;
  if (alg == "ED") {
    // The maximum size is 64 bytes, the BLAKE2b-512 length that prehashed signatures cover.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    ok = crypto_sign_verify_detached(signature, hash, sizeof hash, key.key.data());
  } else {
    ok = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size(), key.key.data());
  }
  if (ok != 0) return err("the update signature does not match the downloaded file");

  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // prefix. This ties the comment to this signature, so one copied from another signature file
  // fails.
  std::string signed_comment(sig->data() + 10, crypto_sign_BYTES);
  signed_comment += lines[2].substr(kTrusted.size());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.key.data()) != 0)
    return err("the trusted comment of the update signature does not verify");
  return {};
}

}  // namespace deskshell
