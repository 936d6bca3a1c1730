#pragma once

// Minisign signatures (Ed25519, libsodium): the public-key file and the signature file as the signing
// tool writes them, checked before an update may replace the program.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace deskshell {

using tressival::Result;

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// Standard base64 (with padding); fails on anything else.
Result<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

// The two-line public-key file ("untrusted comment: …", then the key line), or its key line alone.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);

// Checks the four-line signature file over `data`: the key id, the signature over the data (or over
// its BLAKE2b-512 hash for prehashed signatures) and the global signature over the trusted comment.
Result<void> verify_minisign(std::string_view data, std::string_view signature_file_text,
                             const MinisignPublicKey& key);

}  // namespace deskshell
