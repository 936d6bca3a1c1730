/*
 * Produces valid minisign key and signature texts with libsodium, so a test can sign data of its
 * own and then spoil one part. The constructor draws a key pair and a random key id, and both
 * kinds of file carry that id, which lets a verifier match a signature to its key.
 * pubkey_setting() and signature() wrap the file texts in one more layer of base64.
 */
#pragma once

// A minisign signer made in the test: its own Ed25519 key pair, written out the way the signing tool
// writes its public-key and signature files.

#include <sodium.h>

#include <array>
#include <string>

#include "deskshell/plugins/minisign.hpp"

namespace tressival::plugin_tests {

// Two signers have unrelated keys, so one can play the stranger to the other. Signing changes
// nothing in the signer, which can therefore be const.
class TestSigner {
 public:
  TestSigner() {
    // libsodium answers 1 when it is already set up, so a second signer passes; only a negative
    // result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    crypto_sign_keypair(m_pk.data(), m_sk.data());
    randombytes_buf(m_key_id.data(), m_key_id.size());
  }

  // The two-line public-key file, base64 as the updater's setting holds it.
  std::string pubkey_setting() const { return deskshell::encode_base64(pubkey_file()); }
  std::string pubkey_file() const {
    // Raw layout: 2 letters, 8 bytes of key id and 32 of key, 42 in all.
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(m_key_id.data()), m_key_id.size());
    raw.append(reinterpret_cast<const char*>(m_pk.data()), m_pk.size());
    return "untrusted comment: minisign public key TEST\n" + deskshell::encode_base64(raw) + "\n";
  }

  // The four-line signature file over `data`; `prehashed` signs its BLAKE2b-512 hash.
  std::string signature_file(
      const std::string& data, bool prehashed = false,
      const std::string& trusted_comment = "timestamp:1700000000\tfile:tressival") const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    if (prehashed) {
      unsigned char hash[crypto_generichash_BYTES_MAX];
      // No key is passed, so this is the plain hash, 64 bytes long.
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, hash, sizeof hash, m_sk.data());
    } else {
      crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), m_sk.data());
    }
    // The letters differ only in case and tell the verifier whether the signature is over the hash
    // or the data itself. With the key id and the 64-byte signature the line holds 74 raw bytes.
    std::string line = prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(m_key_id.data()), m_key_id.size());
    line.append(reinterpret_cast<const char*>(sig.data()), sig.size());
    // The second signature covers the first one followed by the trusted comment, without its label
    // or line end. This ties the comment to this signature: changing either one breaks the check.
    std::string global_msg(reinterpret_cast<const char*>(sig.data()), sig.size());
    global_msg += trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()),
                         global_msg.size(), m_sk.data());
    return "untrusted comment: signature from minisign secret key\n" + deskshell::encode_base64(line) +
           "\ntrusted comment: " + trusted_comment + "\n" +
           deskshell::encode_base64(
               std::string(reinterpret_cast<const char*>(global.data()), global.size())) +
           "\n";
  }
  // As the manifest carries it.
  std::string signature(const std::string& data, bool prehashed = false) const {
    return deskshell::encode_base64(signature_file(data, prehashed));
  }

 private:
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> m_pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> m_sk{};
  std::array<unsigned char, 8> m_key_id{};
};

}  // namespace tressival::plugin_tests
