/*
 * Makes an Ed25519 key pair with libsodium and writes public-key and signature texts in minisign's
 * layout. Every signature is made with the secret key created in the constructor, so a verifier
 * given public_key_file() accepts it.
 */
#include "minisign_signer.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace tamberly::testing {

std::string to_base64(std::string_view bytes) {
  // The encoded length includes room for a terminating NUL. Example: a 42-byte body needs 56
  // characters plus the NUL, so 57.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

MinisignSigner::MinisignSigner() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  // The key id is random and independent of the key.
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id.data(), key_id.size());
}

std::string MinisignSigner::public_key_file() const {
  // The body is the two-byte algorithm tag, the 8-byte key id and the 32-byte key: 42 bytes.
  std::string body = "Ed";
  body.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
  body.append(reinterpret_cast<const char*>(public_key_.data()), public_key_.size());
  return "untrusted comment: minisign public key of the tests\n" + to_base64(body) + "\n";
}

std::string MinisignSigner::public_key_base64() const {
  // Encodes the whole file text, both lines included, not only the key.
  return to_base64(public_key_file());
}

std::string MinisignSigner::sign(std::span<const std::uint8_t> data, std::string_view trusted_comment,
                                 SignatureForm form) const {
  std::array<std::uint8_t, 64> signature{};
  if (form == SignatureForm::Prehashed) {
    std::array<std::uint8_t, 64> hash{};
    // A 64-byte generichash output is BLAKE2b-512; in this form the data itself is never signed,
    // only its hash.
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), secret_key_.data());
  } else {
    crypto_sign_detached(signature.data(), nullptr, data.data(), data.size(), secret_key_.data());
  }
  // The global signature covers the first signature followed by the trusted comment's bytes, which
  // binds the comment to that signature.
  std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
  global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), secret_key_.data());

  // The tag must match the form, or a verifier checks the signature against the wrong message.
  std::string body = form == SignatureForm::Prehashed ? "ED" : "Ed";
  body.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
  body.append(reinterpret_cast<const char*>(signature.data()), signature.size());
  // Line two holds 74 bytes (tag, key id, signature), which is 100 base64 characters.
  return "untrusted comment: signature from the tests\n" + to_base64(body) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         to_base64(std::string_view(reinterpret_cast<const char*>(global.data()), global.size())) + "\n";
}

std::string MinisignSigner::sign(std::string_view data, std::string_view trusted_comment, SignatureForm form) const {
  // Reads the same bytes as unsigned; nothing is copied.
  return sign(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), trusted_comment, form);
}

}  // namespace tamberly::testing
